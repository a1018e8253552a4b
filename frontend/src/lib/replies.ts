import { invoke } from '@/bridge';

/**
 * Checks of command replies where they enter a store. A reply of the wrong shape becomes a failure of
 * the call, with the same plain-text form as the host's rejections, so the store shows it as its error.
 */

export type Guard<T> = (value: unknown) => value is T;

export type Fields = Record<string, Guard<unknown>>;

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export const isString: Guard<string> = (value): value is string => typeof value === 'string';
export const isNumber: Guard<number> = (value): value is number => typeof value === 'number' && Number.isFinite(value);
export const isBoolean: Guard<boolean> = (value): value is boolean => typeof value === 'boolean';
export const isAny: Guard<unknown> = (_value): _value is unknown => true;

/** The value, or null. */
export const nullable =
  <T>(guard: Guard<T>): Guard<T | null> =>
  (value): value is T | null =>
    value === null || guard(value);

/** The value, null, or left out. */
export const optional =
  <T>(guard: Guard<T>): Guard<T | null | undefined> =>
  (value): value is T | null | undefined =>
    value === undefined || value === null || guard(value);

export const arrayOf =
  <T>(guard: Guard<T>): Guard<T[]> =>
  (value): value is T[] =>
    Array.isArray(value) && value.every(guard);

/** An object whose listed fields pass their checks; other fields are free. */
export const shape =
  <T>(fields: Fields): Guard<T> =>
  (value): value is T =>
    isRecord(value) && Object.entries(fields).every(([key, guard]) => guard(value[key]));

/** The failure text of a reply that is not what `command` answers. */
export const wrongShapeText = (command: string) => `命令 ${command} 返回的数据格式不正确`;

/** The reply when it passes the check, else a failure naming the command. */
export function checkReply<T>(command: string, value: unknown, guard: Guard<T>): T {
  if (!guard(value)) {
    console.warn(`[reply] ${command} answered with an unexpected value:`, value);
    throw wrongShapeText(command);
  }
  return value;
}

/** Calls the command and checks its reply. */
export async function invokeChecked<T>(command: string, guard: Guard<T>, args?: Record<string, unknown>): Promise<T> {
  const value = await (args === undefined ? invoke<unknown>(command) : invoke<unknown>(command, args));
  return checkReply(command, value, guard);
}
