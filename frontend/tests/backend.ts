import { vi } from 'vitest';
import { invoke } from '@/bridge';

class Rejection {
  constructor(readonly message: string) {}
}

/** An answer that makes the call fail with this message, as the host's rejections do. */
export const reject = (message: string) => new Rejection(message);

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

/**
 * Answers the mocked bridge's command calls from a table; a command missing from the table fails the
 * call with a message naming it.
 */
export function backend(table: Record<string, Answer>) {
  vi.mocked(invoke).mockImplementation(async (cmd: string, args: Record<string, unknown> = {}) => {
    if (!Object.prototype.hasOwnProperty.call(table, cmd)) throw `unexpected command ${cmd}`;
    const entry = table[cmd];
    const value = typeof entry === 'function' ? await (entry as (a: Record<string, unknown>) => unknown)(args) : entry;
    if (value instanceof Rejection) throw value.message;
    return value as never;
  });
}

export function calls(): [string, Record<string, unknown> | undefined][] {
  return vi.mocked(invoke).mock.calls as [string, Record<string, unknown> | undefined][];
}

/** A promise with its resolve and reject functions, to hold a call open. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let rejectFn!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    rejectFn = fail;
  });
  return { promise, resolve, reject: rejectFn };
}

/**
 * Installs a stand-in for the native host's message handler that answers from a table, for code that
 * goes through the real bridge. Returns the recorded messages.
 */
export function installHost(table: Record<string, Answer>) {
  const messages: { cmd: string; args: Record<string, unknown> }[] = [];
  const postMessage = async (message: unknown) => {
    const { cmd, args } = message as { cmd: string; args: Record<string, unknown> };
    messages.push({ cmd, args });
    if (!Object.prototype.hasOwnProperty.call(table, cmd)) throw new Error(`unexpected command ${cmd}`);
    const entry = table[cmd];
    const value = typeof entry === 'function' ? await (entry as (a: Record<string, unknown>) => unknown)(args) : entry;
    if (value instanceof Rejection) throw new Error(value.message);
    return value;
  };
  window.webkit = { messageHandlers: { quorvel: { postMessage } } };
  return messages;
}
