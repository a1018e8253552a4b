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

let standIn: ((event: Event) => void) | undefined;

/**
 * Plays the window's bridge for code that goes through the real page bridge: takes the calls dispatched on
 * the document and answers each with `post` ({cmd, args}) as the host would, a rejection's message (an
 * Error's, as WebKit hands it over) becoming the failure. Replaces the stand-in installed before.
 */
export function standInBridge(post: (message: { cmd: string; args: Record<string, unknown> }) => Promise<unknown>) {
  removeStandInBridge();
  standIn = (event: Event) => {
    type Call = { id: number; cmd: string; args: Record<string, unknown> };
    const call = JSON.parse((event as CustomEvent<string>).detail) as Call;
    event.preventDefault();
    const reply = (answer: object) =>
      document.dispatchEvent(new CustomEvent('quorvel:reply', { detail: JSON.stringify({ id: call.id, ...answer }) }));
    // Posted at once, as the window's bridge posts to the host.
    new Promise((ok) => ok(post({ cmd: call.cmd, args: call.args }))).then(
      (value) => reply({ value: value === undefined ? null : value }),
      (err: unknown) => reply({ error: err instanceof Error ? err.message : err }),
    );
  };
  document.addEventListener('quorvel:call', standIn);
}

/** Takes the stand-in bridge away: calls find no host. */
export function removeStandInBridge() {
  if (standIn) document.removeEventListener('quorvel:call', standIn);
  standIn = undefined;
}

/**
 * Installs a stand-in for the native host that answers from a table, for code that goes through the real
 * bridge. Returns the recorded messages.
 */
export function installHost(table: Record<string, Answer>) {
  const messages: { cmd: string; args: Record<string, unknown> }[] = [];
  standInBridge(async ({ cmd, args }) => {
    messages.push({ cmd, args });
    if (!Object.prototype.hasOwnProperty.call(table, cmd)) throw new Error(`unexpected command ${cmd}`);
    const entry = table[cmd];
    const value = typeof entry === 'function' ? await (entry as (a: Record<string, unknown>) => unknown)(args) : entry;
    if (value instanceof Rejection) throw new Error(value.message);
    return value;
  });
  return messages;
}
