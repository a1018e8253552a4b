import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { beforeWindowClose } from '@/bridge';
import { useStudyTimeTracker } from '@/stage/studyTime';
import { deferred, installHost, removeStandInBridge } from './backend';

// The window's close path goes through the real bridge.
beforeEach(() => {
  vi.useFakeTimers({ now: 5_000_000 });
});

afterEach(() => {
  vi.useRealTimers();
  removeStandInBridge();
});

const cmds = (messages: { cmd: string }[]) => messages.map((m) => m.cmd);

describe('closing the window while a stage is open', () => {
  it('sends the last study time and destroys the window only once it is answered', async () => {
    const answer = deferred<null>();
    const messages = installHost({ record_study_time: () => answer.promise, 'plugin:window|destroy': null });
    const { result } = renderHook(() => useStudyTimeTracker(true, 'c1', 's1'));
    await vi.advanceTimersByTimeAsync(9_000);
    result.current();

    window.__QUORVEL__!.event('close-requested', null);
    await vi.advanceTimersByTimeAsync(100);
    expect(cmds(messages)).toEqual(['record_study_time']);
    expect(messages[0].args).toMatchObject({ courseId: 'c1', stageId: 's1', timeSpentSeconds: 9 });

    answer.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(cmds(messages)).toEqual(['record_study_time', 'plugin:window|destroy']);
  });

  it('waits at most one second for it', async () => {
    const messages = installHost({ record_study_time: () => new Promise(() => {}), 'plugin:window|destroy': null });
    const { result } = renderHook(() => useStudyTimeTracker(true, 'c1', 's1'));
    await vi.advanceTimersByTimeAsync(3_000);
    result.current();
    window.__QUORVEL__!.event('close-requested', null);
    await vi.advanceTimersByTimeAsync(999);
    expect(cmds(messages)).toEqual(['record_study_time']);
    await vi.advanceTimersByTimeAsync(1);
    expect(cmds(messages)).toEqual(['record_study_time', 'plugin:window|destroy']);
  });

  it('closes at once again when the stage has closed', async () => {
    const messages = installHost({ record_study_time: null, 'plugin:window|destroy': null });
    const { unmount } = renderHook(() => useStudyTimeTracker(true, 'c1', 's1'));
    unmount();
    window.__QUORVEL__!.event('close-requested', null);
    await Promise.resolve();
    expect(cmds(messages)).toEqual(['plugin:window|destroy']);
  });

  it('still closes when a close hook throws', async () => {
    const messages = installHost({ 'plugin:window|destroy': null });
    const remove = beforeWindowClose(() => {
      throw new Error('broken');
    });
    window.__QUORVEL__!.event('close-requested', null);
    await vi.advanceTimersByTimeAsync(0);
    expect(cmds(messages)).toEqual(['plugin:window|destroy']);
    remove();
  });
});
