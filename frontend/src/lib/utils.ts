import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

/**
 * Text form of a failure as the stores keep it: a command's message unchanged, an error object as
 * "Error: <message>".
 */
export function failureText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return String(reason);
  if (reason && typeof reason === 'object') {
    try {
      return JSON.stringify(reason);
    } catch {
      // fall through
    }
  }
  return String(reason);
}

/** The value when it is a list, else an empty list: views stay up when an answer has the wrong shape. */
export function asList<T>(value: T[] | null | undefined | unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}
