import { afterEach, describe, expect, it, vi } from 'vitest';
import { takeDebugSnapshot } from '@/automation/snapshot';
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
});
