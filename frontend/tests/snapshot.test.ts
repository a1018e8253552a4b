import { afterEach, describe, expect, it, vi } from 'vitest';
import { LOG_CALLS_IN_FLIGHT, pushDebugLog, takeDebugSnapshot } from '@/automation/snapshot';
import { invoke } from '@/bridge';
import { registerDebugProvider } from '@/lib/debugProviders';
import { getQueue } from '@/ops/actions';
import { useChatStore } from '@/stores/chat';

vi.mock('@/bridge', async (importOriginal) => ({ ...(await importOriginal<object>()), invoke: vi.fn(async () => null) }));

const removals: (() => void)[] = [];
afterEach(() => {
  for (const remove of removals.splice(0)) remove();
});

describe('debug snapshot', () => {
  it('has every field with no course, and a provider that throws yields its error text', () => {
    removals.push(registerDebugProvider('StagePlayer', () => ({ phase: 'answering' })));
    removals.push(
      registerDebugProvider('Broken', () => {
        throw new Error('not ready');
      }),
    );
    const snapshot = takeDebugSnapshot();
    expect(snapshot.components).toEqual({ StagePlayer: { phase: 'answering' }, Broken: { _error: 'not ready' } });
    expect(snapshot.course).toEqual({ courses: [], currentCourse: null, currentStage: null, progress: null, lastAttemptResult: null });
    expect(snapshot.store).toEqual({});
    expect(snapshot.toolCallLog).toEqual([]);
  });

  it('bounds the chat and history it carries', () => {
    useChatStore.setState({
      messages: Array.from({ length: 12 }, (_, i) => ({ role: 'user', content: i === 11 ? 'x'.repeat(300) : String(i), ...(i === 10 ? { debugSnapshot: 'd' } : {}) })),
    });
    for (let i = 0; i < 60; i++) getQueue().recordDebugEvent(`cmd${i}`, {}, true);
    const snapshot = takeDebugSnapshot() as { chat: Record<string, unknown[]>; queue: Record<string, unknown[]>; operationHistory: unknown[] };
    const { chat, queue, operationHistory } = snapshot;
    expect(chat.messageCount).toBe(12);
    expect(chat.recentMessages).toHaveLength(10);
    expect(chat.recentMessages[0]).toEqual({ role: 'user', contentPreview: '2', hasDebugSnapshot: false });
    expect(chat.recentMessages[8]).toMatchObject({ hasDebugSnapshot: true });
    expect((chat.recentMessages[9] as { contentPreview: string }).contentPreview).toHaveLength(200);
    expect(queue.recentHistory).toHaveLength(20);
    expect(operationHistory).toHaveLength(50);
    expect(operationHistory.at(-1)).toMatchObject({ action: 'cmd59', status: 'done', source: 'debug', sourceId: null, error: null });
  });

  it("sends the automation log in order, never more entries at once than the page's own calls wait behind", async () => {
    const answers: { resolve: () => void; reject: () => void }[] = [];
    vi.mocked(invoke).mockImplementation((cmd) =>
      cmd === 'push_debug_log' ? new Promise((resolve, reject) => answers.push({ resolve: () => resolve(null), reject })) : Promise.resolve(null),
    );
    const sent = () => vi.mocked(invoke).mock.calls.filter(([cmd]) => cmd === 'push_debug_log').map(([, args]) => (args as { action: string }).action);
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    for (let i = 0; i < 10; i++) pushDebugLog('info', 'app:operation', `c${i}`, 0, 'success', 'ok');
    expect(sent()).toEqual(['c0', 'c1', 'c2', 'c3'].slice(0, LOG_CALLS_IN_FLIGHT));
    // An answer, or a failure, lets the next entry go.
    answers.shift()!.resolve();
    answers.shift()!.reject();
    await settle();
    expect(sent()).toHaveLength(LOG_CALLS_IN_FLIGHT + 2);
    while (answers.length > 0) {
      for (const answer of answers.splice(0)) answer.resolve();
      await settle();
    }
    expect(sent()).toEqual(Array.from({ length: 10 }, (_, i) => `c${i}`));
    expect(vi.mocked(invoke).mock.calls[0][1]).toEqual({ level: 'info', source: 'app:operation', action: 'c0', durationMs: 0, status: 'success', detail: 'ok' });
  });
});
