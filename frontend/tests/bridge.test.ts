import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appWindow, Channel, convertFileSrc, invoke, listen, openFileDialog, openUrl } from '@/bridge';
import { removeStandInBridge, standInBridge } from './backend';

type Post = (message: { cmd: string; args: Record<string, unknown> }) => Promise<unknown>;

function installHost(post: Post) {
  const postMessage = vi.fn(post);
  standInBridge(postMessage);
  return postMessage;
}

beforeEach(() => {
  installHost(async () => null);
});

afterEach(() => {
  removeStandInBridge();
});

describe('command calls', () => {
  it('posts the command name with its arguments and resolves with the answer', async () => {
    const post = installHost(async () => ({ id: 'c1', title: 'T' }));
    await expect(invoke('get_course', { courseId: 'c1' })).resolves.toEqual({ id: 'c1', title: 'T' });
    expect(post).toHaveBeenCalledWith({ cmd: 'get_course', args: { courseId: 'c1' } });
  });

  it('sends plain JSON data: undefined members are dropped and a missing answer becomes null', async () => {
    const post = installHost(async () => undefined);
    await expect(invoke('list_courses', { a: undefined, b: 1 })).resolves.toBeNull();
    expect(post).toHaveBeenCalledWith({ cmd: 'list_courses', args: { b: 1 } });
  });

  it.each([
    ['an Error, as WebKit hands the host message over', new Error('Course not found: c9'), 'Course not found: c9'],
    ['a plain string', 'disk full', 'disk full'],
    ['an object with a message', { message: 'boom' }, 'boom'],
    ['another value', { code: 7 }, '{"code":7}'],
  ])('rejects with the plain message text when the host rejects with %s', async (_what, reason, text) => {
    installHost(() => Promise.reject(reason));
    await expect(invoke('get_course', { courseId: 'c9' })).rejects.toBe(text);
  });

  it('takes only the replies to its own calls', async () => {
    let answer!: (value: unknown) => void;
    installHost(() => new Promise((ok) => (answer = ok)));
    const call = invoke('get_course', { courseId: 'c1' });
    const reply = (detail: unknown) => document.dispatchEvent(new CustomEvent('quorvel:reply', { detail }));
    // The global script API's calls are numbered from 2^30 and answered by the same event.
    reply(JSON.stringify({ id: 2 ** 30, value: 'not ours' }));
    reply('not JSON');
    reply('null');
    reply({ id: 1, value: 'not a text' });
    answer({ id: 'c1' });
    await expect(call).resolves.toEqual({ id: 'c1' });
  });

  it('rejects with a message instead of throwing when no host is present', async () => {
    removeStandInBridge();
    const call = invoke('list_courses');
    await expect(call).rejects.toBeTypeOf('string');
  });

  it('rejects when the arguments cannot be sent', async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(invoke('x', { cyclic })).rejects.toBeTypeOf('string');
  });
});

describe('channels', () => {
  it('is sent as "__CHANNEL__:<id>" and receives the host messages until the call is answered', async () => {
    let answer!: (value: unknown) => void;
    const post = installHost(() => new Promise((ok) => (answer = ok)));
    const channel = new Channel<{ type: string; downloaded: number }>();
    const seen: unknown[] = [];
    channel.onmessage = (m) => seen.push(m);

    const call = invoke('download_course', { url: 'u', onProgress: channel });
    const sent = post.mock.calls[0][0] as unknown as { args: { onProgress: string } };
    expect(sent.args.onProgress).toBe(`__CHANNEL__:${channel.id}`);

    window.__QUORVEL__!.channel(channel.id, { type: 'progress', downloaded: 10 });
    window.__QUORVEL__!.channel(channel.id + 1000, { type: 'progress', downloaded: 99 });
    answer('/tmp/course.zip');
    await expect(call).resolves.toBe('/tmp/course.zip');

    window.__QUORVEL__!.channel(channel.id, { type: 'progress', downloaded: 20 });
    expect(seen).toEqual([{ type: 'progress', downloaded: 10 }]);
  });

  it('gives each channel its own id', () => {
    const a = new Channel();
    const b = new Channel();
    expect(a.id).not.toBe(b.id);
    expect(JSON.stringify({ a })).toBe(`{"a":"__CHANNEL__:${a.id}"}`);
  });

  it('is released when the call fails', async () => {
    installHost(() => Promise.reject(new Error('checksum mismatch')));
    const channel = new Channel();
    const onmessage = vi.fn();
    channel.onmessage = onmessage;
    await expect(invoke('download_course', { onProgress: channel })).rejects.toBe('checksum mismatch');
    window.__QUORVEL__!.channel(channel.id, { type: 'progress' });
    expect(onmessage).not.toHaveBeenCalled();
  });
});

describe('events', () => {
  it('delivers an event to each listener until it unsubscribes; a throwing listener does not stop the others', () => {
    const first = vi.fn(() => {
      throw new Error('listener bug');
    });
    const second = vi.fn();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const stopFirst = listen('activity-updated', first);
    const stopSecond = listen('activity-updated', second);

    window.__QUORVEL__!.event('activity-updated', { courseId: 'c1' });
    expect(first).toHaveBeenCalledWith({ courseId: 'c1' }, 'activity-updated');
    expect(second).toHaveBeenCalledTimes(1);

    stopSecond();
    window.__QUORVEL__!.event('activity-updated', null);
    expect(second).toHaveBeenCalledTimes(1);
    stopFirst();
    window.__QUORVEL__!.event('unknown-event', null);
  });

  it('destroys the window on "close-requested" without any listener of the application', async () => {
    const post = installHost(async () => null);
    window.__QUORVEL__!.event('close-requested', null);
    await Promise.resolve();
    expect(post).toHaveBeenCalledWith({ cmd: 'plugin:window|destroy', args: {} });
  });

  it('logs, and does not leave a rejected promise, when destroying the window fails', async () => {
    installHost(() => Promise.reject(new Error('no window')));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    window.__QUORVEL__!.event('close-requested', null);
    await new Promise((ok) => setTimeout(ok, 0));
    expect(error).toHaveBeenCalledWith('[bridge] failed to close the window:', 'no window');
  });
});

describe('window, dialog, links and assets', () => {
  it.each([
    [() => appWindow.minimize(), 'plugin:window|minimize', {}],
    [() => appWindow.toggleMaximize(), 'plugin:window|toggle_maximize', {}],
    [() => appWindow.close(), 'plugin:window|close', {}],
    [() => appWindow.startDragging(), 'plugin:window|start_dragging', {}],
    [() => appWindow.setAlwaysOnTop(true), 'plugin:window|set_always_on_top', { value: true }],
    [() => appWindow.isMaximized(), 'plugin:window|is_maximized', {}],
    [() => openUrl('https://example.org/a'), 'plugin:opener|open_url', { url: 'https://example.org/a' }],
    [
      () => openFileDialog({ filters: [{ name: '课程包', extensions: ['zip'] }] }),
      'plugin:dialog|open',
      { options: { multiple: false, directory: false, filters: [{ name: '课程包', extensions: ['zip'] }] } },
    ],
  ] as const)('%#: sends %s', async (call, cmd, args) => {
    const post = installHost(async () => null);
    await call();
    expect(post).toHaveBeenCalledWith({ cmd, args });
  });

  it('turns a local path into an asset URL that keeps every character of the path', () => {
    const url = convertFileSrc('/home/a b/课程/x#1?.mp4');
    expect(url).toBe('asset://localhost/%2Fhome%2Fa%20b%2F%E8%AF%BE%E7%A8%8B%2Fx%231%3F.mp4');
    expect(decodeURIComponent(url.slice('asset://localhost/'.length))).toBe('/home/a b/课程/x#1?.mp4');
  });
});
