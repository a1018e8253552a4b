/*
 * The page's side of the native window host.
 *
 * Page -> host. The host's bridge lives in a script world of its own in the top frame of the application's
 * pages; only that frame's document leads to it (frames and other documents have no way there, and the
 * page's world holds no message handler). A call is one cancelable event dispatched on the top document:
 *
 *     document.dispatchEvent(new CustomEvent('quorvel:call', { cancelable: true,
 *                                            detail: JSON.stringify({ id, cmd, args }) }))
 *
 *   id is a number unique among the page's pending calls; args a JSON object. The bridge takes the call by
 *   cancelling the event (dispatchEvent answers false; when it answers true, no host is there) and answers
 *   it exactly once with an event on the same document:
 *
 *     new CustomEvent('quorvel:reply', { detail: JSON.stringify({ id, value }) })     the answer, or
 *     new CustomEvent('quorvel:reply', { detail: JSON.stringify({ id, error }) })     the failure's message
 *
 *   Replies to ids the page does not know (the global script API's, numbered from 2^30) are not its own.
 *
 *   cmd is an application command name with camelCase args ("get_course", {"courseId": "c1"}), or one of:
 *     "plugin:window|start_dragging" | "minimize" | "toggle_maximize" | "close" | "destroy"   args {}
 *     "plugin:window|set_always_on_top"    {"value": bool}
 *     "plugin:window|is_maximized" | "plugin:window|is_always_on_top"    args {}  -> bool
 *     "plugin:dialog|open"    {"options": {"title"?, "multiple": bool, "directory": bool,
 *                                          "filters": [{"name", "extensions": [..]}]}}
 *                             -> selected path (text), list of paths when multiple, or null when cancelled
 *     "plugin:opener|open_url"    {"url": text}   (http, https, mailto and tel only)
 *   A channel argument is the text "__CHANNEL__:<id>", id a positive integer unique within the page.
 *
 * Host -> page. The host evaluates one of these calls in the page (arguments as JSON literals):
 *
 *     window.__QUORVEL__.event(<name>, <payload>)      a back-end event, e.g. "close-requested" with null
 *     window.__QUORVEL__.channel(<id>, <message>)      one message of a channel passed to a pending call
 *
 *   A call's channel messages are delivered before the call is answered: the page forgets a call's
 *   channels once the answer arrives. Events nobody listens to and messages for unknown channels are dropped.
 *
 * Asset URLs: a local path becomes "asset://localhost/" followed by the percent-encoded path; the host
 * serves that scheme from the folders it admits.
 */

export type UnlistenFn = () => void;
type EventHandler = (payload: unknown, event: string) => void;

declare global {
  interface Window {
    __QUORVEL__?: {
      event(name: string, payload: unknown): void;
      channel(id: number, message: unknown): void;
    };
  }
}

const CALL_EVENT = 'quorvel:call';
const REPLY_EVENT = 'quorvel:reply';
const CHANNEL_PREFIX = '__CHANNEL__:';

/** Text of a rejection reason: the message of an Error, a string as it is, anything else as JSON. */
export function reasonText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === 'object' && typeof (reason as { message?: unknown }).message === 'string') {
    return (reason as { message: string }).message;
  }
  try {
    const json = JSON.stringify(reason);
    if (json !== undefined) return json;
  } catch {
    // fall through
  }
  return String(reason);
}

const channels = new Map<number, Channel<unknown>>();
let nextChannelId = 1;

/** A per-call channel: the host sends messages to it while the call that carries it runs. */
export class Channel<T = unknown> {
  readonly id = nextChannelId++;
  onmessage: (message: T) => void = () => {};

  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`;
  }
}

const pendingCalls = new Map<number, { resolve: (value: unknown) => void; reject: (reason: unknown) => void }>();
let nextCallId = 1;

document.addEventListener(REPLY_EVENT, (event) => {
  const detail = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== 'string') return;
  let reply: { id?: unknown; value?: unknown; error?: unknown };
  try {
    reply = JSON.parse(detail) as typeof reply;
  } catch {
    return;
  }
  const call = reply && typeof reply === 'object' ? pendingCalls.get(reply.id as number) : undefined;
  if (!call) return;
  pendingCalls.delete(reply.id as number);
  if ('error' in reply) call.reject(reasonText(reply.error));
  else call.resolve(reply.value);
});

/** Hands one call to the host's bridge; rejects at once when no host takes it. */
function post(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const id = nextCallId++;
  // Channels go as their text form (toJSON); undefined members are dropped.
  const detail = JSON.stringify({ id, cmd, args });
  return new Promise((resolve, reject) => {
    pendingCalls.set(id, { resolve, reject });
    const taken = !document.dispatchEvent(new CustomEvent(CALL_EVENT, { detail, cancelable: true }));
    if (!taken) {
      pendingCalls.delete(id);
      reject(`native host unavailable: cannot call ${cmd}`);
    }
  });
}

/**
 * Calls a command of the host. Resolves with its answer; rejects with the failure's message as a string.
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const used = Object.values(args).filter((v): v is Channel<unknown> => v instanceof Channel);
  for (const channel of used) channels.set(channel.id, channel);
  const release = () => {
    for (const channel of used) channels.delete(channel.id);
  };

  let sent: Promise<unknown>;
  try {
    sent = post(cmd, args);
  } catch (err) {
    release();
    return Promise.reject(reasonText(err));
  }
  return sent.then(
    (value) => {
      release();
      return (value === undefined ? null : value) as T;
    },
    (reason: unknown) => {
      release();
      throw reasonText(reason);
    },
  );
}

const listeners = new Map<string, Set<EventHandler>>();

/** Subscribes to a back-end event; the returned function undoes the subscription. */
export function listen<T = unknown>(event: string, handler: (payload: T, event: string) => void): UnlistenFn {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const entry = handler as EventHandler;
  set.add(entry);
  return () => {
    set.delete(entry);
  };
}

function deliverEvent(name: string, payload: unknown): void {
  const set = listeners.get(name);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(payload, name);
    } catch (err) {
      console.error(`[bridge] listener of "${name}" failed:`, err);
    }
  }
}

function deliverChannelMessage(id: number, message: unknown): void {
  const channel = channels.get(id);
  if (!channel) return;
  try {
    channel.onmessage(message);
  } catch (err) {
    console.error(`[bridge] channel ${id} handler failed:`, err);
  }
}

window.__QUORVEL__ = { event: deliverEvent, channel: deliverChannelMessage };

/** The one window of the application. */
export const appWindow = {
  startDragging: () => invoke<null>('plugin:window|start_dragging'),
  minimize: () => invoke<null>('plugin:window|minimize'),
  toggleMaximize: () => invoke<null>('plugin:window|toggle_maximize'),
  /** Asks the window to close; the host answers with the event "close-requested". */
  close: () => invoke<null>('plugin:window|close'),
  destroy: () => invoke<null>('plugin:window|destroy'),
  setAlwaysOnTop: (value: boolean) => invoke<null>('plugin:window|set_always_on_top', { value }),
  isMaximized: () => invoke<boolean>('plugin:window|is_maximized'),
  isAlwaysOnTop: () => invoke<boolean>('plugin:window|is_always_on_top'),
};

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: { name: string; extensions: string[] }[];
}

/** Shows the native open-file dialog; null when the user cancels. */
export function openFileDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', {
    options: { multiple: false, directory: false, filters: [], ...options },
  });
}

/** Opens a link in the system browser. */
export function openUrl(url: string): Promise<null> {
  return invoke('plugin:opener|open_url', { url });
}

/** URL under which the host serves a local file. */
export function convertFileSrc(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}

// Work that must finish before the window goes (a last save), waited for at most this long.
const closeHooks = new Set<() => Promise<unknown>>();
const CLOSE_WAIT_MS = 1000;

/** Runs `hook` when the window is about to close and waits for it (at most 1 s); returns the removal. */
export function beforeWindowClose(hook: () => Promise<unknown>): UnlistenFn {
  closeHooks.add(hook);
  return () => {
    closeHooks.delete(hook);
  };
}

function runCloseHooks(): Promise<unknown> {
  const running = [...closeHooks].map((hook) => {
    try {
      return hook();
    } catch (err) {
      return Promise.reject(err);
    }
  });
  return Promise.race([
    Promise.allSettled(running),
    new Promise((done) => setTimeout(done, CLOSE_WAIT_MS)),
  ]);
}

function destroyWindow(): void {
  appWindow.destroy().catch((reason: unknown) => {
    console.error('[bridge] failed to close the window:', reason);
  });
}

// The window has no native frame: the host turns its close request into this event. Registered here, before
// the application mounts, so that the window closes even when the page fails to render.
listen('close-requested', () => {
  if (closeHooks.size === 0) destroyWindow();
  else void runCloseHooks().then(destroyWindow);
});
