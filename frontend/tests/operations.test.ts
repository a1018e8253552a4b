import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OPERATION_HANDLERS } from '@/ops/actions';
import { OperationQueue, type QueueEvent } from '@/ops/queue';
import { ActionRegistry, type OperationHandler } from '@/ops/registry';

const noop = () => {};

function setup(handler: OperationHandler = () => ({ success: true })) {
  const registry = new ActionRegistry();
  registry.register({
    name: 'pick',
    description: '',
    category: 'ui',
    dedupStrategy: 'replace',
    parameters: { properties: { mode: { enum: ['Fast', 'slow'] }, n: { minimum: 1, maximum: 9 } }, required: ['mode'] },
    handler,
  });
  registry.register({ name: 'free', description: '', category: 'ui', handler });
  const queue = new OperationQueue(registry);
  const events: string[] = [];
  queue.onEvent((e: QueueEvent) => events.push(`${e.type}:${e.operation.action}:${e.operation.status}`));
  return { registry, queue, events };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(noop);
});
afterEach(() => vi.useRealTimers());

describe('operation registry', () => {
  it.each([
    ['pick', { mode: 'FAST', n: 3 }, { valid: true, cleanedParams: { mode: 'FAST', n: 3 } }],
    ['pick', { mode: 'x' }, { valid: false, error: '参数 mode 的值 "x" 不在允许范围内: [Fast, slow]' }],
    ['pick', { n: 0 }, { valid: false, error: '缺少必要参数: mode' }],
    ['pick', { mode: 'slow', n: 0 }, { valid: false, error: '参数 n 的值 0 不能小于 1' }],
    ['pick', { mode: 'slow', n: 10 }, { valid: false, error: '参数 n 的值 10 不能大于 9' }],
    ['pick', null, { valid: false, error: '参数必须是一个对象' }],
    ['pick', { mode: 'slow', extra: 1 }, { valid: true, cleanedParams: { mode: 'slow' } }],
    ['free', 'anything', { valid: true, cleanedParams: 'anything' }],
    ['nope', {}, { valid: false, error: '未知操作: nope' }],
  ])('validate(%s, %j)', (name, params, expected) => {
    expect(setup().registry.validate(name, params)).toEqual(expected);
  });

  it('warns about dropped parameters and replaced definitions', () => {
    const { registry } = setup();
    registry.validate('pick', { mode: 'slow', extra: 1 });
    registry.register({ name: 'free', description: '', category: '', handler: () => ({ success: true }) });
    expect(vi.mocked(console.warn).mock.calls.map((c) => c[0])).toEqual([
      '[ActionRegistry] 过滤未知参数 "extra"（action: pick）',
      '[ActionRegistry] 覆盖已注册的 action: free',
    ]);
  });

  it('executes with cleaned parameters and turns failures into results', async () => {
    const seen: unknown[] = [];
    const { registry } = setup((_c, p) => {
      seen.push(p);
      if (p.mode === 'slow') throw new Error('boom');
      return { success: true };
    });
    const signal = new AbortController().signal;
    expect(await registry.execute('pick', { mode: 'Fast', x: 1 }, signal)).toEqual({ success: true });
    expect(seen).toEqual([{ mode: 'Fast' }]);
    expect(await registry.execute('pick', { mode: 'slow' }, signal)).toEqual({ success: false, data: { error: 'boom' } });
    expect(await registry.execute('nope', {}, signal)).toEqual({ success: false, data: { error: '未知操作: nope' } });
    const aborted = new AbortController();
    aborted.abort();
    expect(await registry.execute('pick', { mode: 'slow' }, aborted.signal)).toEqual({ success: false, data: { error: '操作已被取消' } });
  });
});

describe('operation queue', () => {
  it('replaces a pending request of a "replace" operation, but queues requests with a source id', async () => {
    const ran: unknown[] = [];
    const { queue, events } = setup((_c, p) => {
      ran.push(p.mode);
      return { success: true };
    });
    queue.enqueue({ action: 'pick', params: { mode: 'Fast' } });
    queue.enqueue({ action: 'pick', params: { mode: 'slow' } });
    await vi.runAllTimersAsync();
    expect(ran).toEqual(['slow']);
    expect(events).toEqual([
      'enqueued:pick:pending',
      'cancelled:pick:cancelled',
      'enqueued:pick:pending',
      'started:pick:running',
      'completed:pick:done',
    ]);
    queue.enqueue({ action: 'pick', params: { mode: 'Fast' }, sourceId: 'r1' });
    queue.enqueue({ action: 'pick', params: { mode: 'slow' }, sourceId: 'r2' });
    await vi.runAllTimersAsync();
    expect(ran).toEqual(['slow', 'Fast', 'slow']);
    expect(queue.getHistory().filter((r) => r.sourceId).map((r) => `${r.sourceId}:${r.source}:${r.status}`)).toEqual([
      'r1:http-api:pending',
      'r2:http-api:pending',
      'r1:http-api:done',
      'r2:http-api:done',
    ]);
  });

  it('aborts a running "replace" operation and frees the queue at once', async () => {
    let release!: () => void;
    const { queue, events } = setup(
      (ctx, p) =>
        p.mode === 'Fast'
          ? new Promise((resolve) => {
              release = () => resolve({ success: true });
              ctx.signal.addEventListener('abort', noop);
            })
          : { success: false, data: { error: 'nope' } },
    );
    queue.enqueue({ action: 'pick', params: { mode: 'Fast' } });
    await vi.advanceTimersByTimeAsync(0);
    expect(queue.getQueue().map((r) => r.status)).toEqual(['running']);
    queue.enqueue({ action: 'pick', params: { mode: 'slow' } });
    release();
    await vi.runAllTimersAsync();
    const last = queue.getHistory().at(-1)!;
    expect(last).toMatchObject({ status: 'error', error: 'nope', verification: { verified: false, note: 'nope' } });
    expect(events.filter((e) => !e.startsWith('enqueued'))).toEqual(['started:pick:running', 'cancelled:pick:cancelled', 'started:pick:running', 'failed:pick:error']);
  });

  it('fails to enqueue invalid requests, pauses 50 ms between runs and caps its history at 200', async () => {
    const { queue } = setup();
    expect(() => queue.enqueue({ action: 'nope' })).toThrow('未知操作: nope');
    queue.enqueue({ action: 'free' });
    queue.enqueue({ action: 'free' });
    await vi.advanceTimersByTimeAsync(0);
    expect(queue.getQueue().length).toBe(1);
    await vi.advanceTimersByTimeAsync(49);
    expect(queue.getQueue().length).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(queue.getQueue().length).toBe(0);
    for (let i = 0; i < 210; i++) queue.recordDebugEvent('x', {}, i % 2 === 0, 'n');
    expect(queue.getHistory()).toHaveLength(200);
    expect(queue.getHistory()[0]).toMatchObject({ source: 'debug' });
    expect(queue.getInterTaskDelay()).toBe(50);
  });

  it('skips a subscriber that throws and stops delivering after unsubscribing', () => {
    const { queue } = setup();
    const seen: string[] = [];
    queue.onEvent(() => {
      throw new Error('bad');
    });
    const off = queue.onEvent((e) => seen.push(e.type));
    queue.recordEvent('a', {}, true);
    off();
    queue.recordEvent('b', {}, false, 'why');
    expect(seen).toEqual(['completed']);
    expect(queue.getHistory().at(-1)).toMatchObject({ source: 'ui-button', status: 'error', verification: { verified: false, note: 'why' } });
  });
});

describe('dashboard operation handlers', () => {
  const ctx = { getState: () => ({}), signal: new AbortController().signal };
  it.each([
    ['set_heatmap_range', { months: '6' }, { success: false, data: { error: 'Invalid range: 6' } }],
    ['set_heatmap_range', { months: 6 }, { success: true, data: { months: 6 } }],
    ['switch_dashboard_view', { view: 'Courses' }, { success: false, data: { error: 'Invalid view: Courses' } }],
    ['set_heatmap_metric', { metric: 'time' }, { success: true, data: { metric: 'time' } }],
    ['refresh_dashboard', {}, { success: true }],
    ['navigate_to_recent_activity', { index: 2 }, { success: true, data: { index: 2 } }],
  ])('%s %j', async (name, params, result) => {
    const seen: unknown[] = [];
    const listener = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener('calivorn:dashboard:set_heatmap_range', listener);
    expect(await OPERATION_HANDLERS[name](ctx, params)).toEqual(result);
    window.removeEventListener('calivorn:dashboard:set_heatmap_range', listener);
    if (name === 'set_heatmap_range') expect(seen).toEqual(result.success ? [{ months: 6 }] : []);
  });
});
