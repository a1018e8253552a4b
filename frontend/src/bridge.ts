/*
 * The page's side of the native window host.
 *
 * Page -> host. Every request is one message posted to WebKit's script message handler "quorvel":
 *
 *     window.webkit.messageHandlers.quorvel.postMessage({ cmd: <text>, args: <JSON object> })
 *
 *   The host answers each message exactly once through the handler's reply: resolve with the answer as a
 *   JSON value (null when there is none), or reject with the failure's message text
 *   (webkit_script_message_reply_return_error_message). The bridge turns that rejection, which the page
 *   receives as an Error, back into the plain message string.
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
 *   A call's channel messages must be delivered before the call is answered: the page forgets a call's
 *   channels once the answer arrives. Events nobody listens to and messages for unknown channels are dropped.
 *
 * Asset URLs: a local path becomes "asset://localhost/" followed by the percent-encoded path; the host
 * serves that scheme from the folders it admits.
 */

export type UnlistenFn = () => void;
type EventHandler = (payload: unknown, event: string) => void;

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    __QUORVEL__?: {
      event(name: string, payload: unknown): void;
      channel(id: number, message: unknown): void;
    };
  }
}

const HANDLER_NAME = 'quorvel';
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

function messageHandler(): MessageHandler | undefined {
  return window.webkit?.messageHandlers?.[HANDLER_NAME];
}

/**
 * Calls a command of the host. Resolves with its answer; rejects with the failure's message as a string.
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = messageHandler();
  if (!handler) return Promise.reject(`native host unavailable: cannot call ${cmd}`);

  const used = Object.values(args).filter((v): v is Channel<unknown> => v instanceof Channel);
  for (const channel of used) channels.set(channel.id, channel);
  const release = () => {
    for (const channel of used) channels.delete(channel.id);
  };

  let sent: Promise<unknown>;
  try {
    // A JSON round trip leaves plain data and turns channels into their text form.
    const plainArgs = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
    sent = Promise.resolve(handler.postMessage({ cmd, args: plainArgs }));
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
