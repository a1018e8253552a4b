import { invoke } from '@/bridge';

const MAX_TEXT = 500;

interface ErrorShape {
  name: string;
  message: string;
  stack?: string;
}

function errorShape(err: Error): ErrorShape {
  return { name: err.name, message: err.message, stack: err.stack };
}

/** Copy of a value that is safe to hand to diagnostics. */
export function sanitize(value: unknown): unknown {
  if (value === null || typeof value === 'boolean' || typeof value === 'number') return value;
  if (typeof value === 'string') return value.length > MAX_TEXT ? `${value.slice(0, MAX_TEXT)}…` : value;
  if (value instanceof Error) return errorShape(value);
  try {
    return JSON.parse(JSON.stringify(value)) as unknown;
  } catch {
    return String(value);
  }
}

function failureShape(reason: unknown): ErrorShape {
  if (reason instanceof Error) return errorShape(reason);
  return { name: 'Error', message: typeof reason === 'string' ? reason : String(JSON.stringify(reason)) };
}

/**
 * A command call that reports itself as the window event "ctui:debug", on success and on failure alike,
 * and then passes the result or the failure on unchanged.
 */
export async function trackedInvoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const started = performance.now();
  const report = (outcome: { status: 'success'; result: unknown } | { status: 'error'; error: ErrorShape }) => {
    const durationMs = Math.round((performance.now() - started) * 100) / 100;
    const detail = {
      id: crypto.randomUUID(),
      kind: 'invoke',
      command,
      args: sanitize(args),
      durationMs,
      ...outcome,
      timestamp: new Date().toISOString(),
    };
    try {
      window.dispatchEvent(new CustomEvent('ctui:debug', { detail }));
    } catch {
      // diagnostics never disturb the call
    }
  };
  try {
    const result = await invoke<T>(command, args);
    report({ status: 'success', result: sanitize(result) });
    return result;
  } catch (reason) {
    report({ status: 'error', error: failureShape(reason) });
    throw reason;
  }
}
