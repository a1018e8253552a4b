import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StudyTimeTracker, recordStudyTime } from '@/stage/studyTime';
import { useDashboardStore } from '@/stores/dashboard';
import { backend, calls, reject } from './backend';

vi.mock('@/bridge', async (importOriginal) => ({ ...(await importOriginal<object>()), invoke: vi.fn() }));

const summary = { totalAttempts: 0, totalCorrect: 0, currentStreakDays: 0, totalStagesCompleted: 0, totalTimeSpentSeconds: 100 };

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  useDashboardStore.setState({ summary: { ...summary } });
});

afterEach(() => {
  vi.useRealTimers();
});

/** Seconds sent with record_study_time, in order. */
const reported = () =>
  calls()
    .filter(([cmd]) => cmd === 'record_study_time')
    .map(([, args]) => args!.timeSpentSeconds);

const settle = () => vi.advanceTimersByTimeAsync(0);

function tracker(courseId: string | null = 'c1', stageId = 's1') {
  const t = new StudyTimeTracker(courseId, stageId);
  t.start();
  return t;
}

describe('study-time recorder', () => {
  it('shows the amount in the dashboard at once and sends it', async () => {
    backend({ record_study_time: null });
    await recordStudyTime(12, 'c1', 's1', 'sess');
    expect(calls()).toEqual([['record_study_time', { courseId: 'c1', stageId: 's1', sessionId: 'sess', timeSpentSeconds: 12 }]]);
    expect(useDashboardStore.getState().summary?.totalTimeSpentSeconds).toBe(112);
  });

  it('takes the amount back when the call fails, and fails with the same error', async () => {
    backend({ record_study_time: reject('disk full') });
    await expect(recordStudyTime(5, 'c1', null, 'sess')).rejects.toBe('disk full');
    expect(calls()[0][1]).toEqual({ courseId: 'c1', sessionId: 'sess', timeSpentSeconds: 5 });
    expect(useDashboardStore.getState().summary?.totalTimeSpentSeconds).toBe(100);
  });

  it('sends nothing for no time', async () => {
    backend({});
    await recordStudyTime(0, 'c1', 's1', 'sess');
    expect(calls()).toEqual([]);
  });
});

describe('study-time tracker', () => {
  beforeEach(() => backend({ record_study_time: null }));

  it('reports 14 s of continuous activity once, when the stage closes', async () => {
    const t = tracker();
    for (let s = 0; s < 14; s += 2) {
      await vi.advanceTimersByTimeAsync(2000);
      t.activity(true);
    }
    await t.close();
    expect(reported()).toEqual([14]);
  });

  it('counts 15 s per tick after one click, and nothing past the last activity when it closes', async () => {
    const t = tracker();
    t.activity(true);
    await vi.advanceTimersByTimeAsync(40_000);
    await t.close();
    expect(reported()).toEqual([15, 15]);
  });

  it('stops at the first tick more than a minute after the last activity and counts the time up to it only', async () => {
    const t = tracker();
    await vi.advanceTimersByTimeAsync(5000);
    t.activity(true);
    await vi.advanceTimersByTimeAsync(90_000);
    // Ticks at 15, 30, 45, 60 report 15 s each; the tick at 75 s (70 s idle) stops and counts 5 - 0 → nothing.
    expect(t.running).toBe(false);
    expect(reported()).toEqual([15, 15, 15, 15]);
    await t.close();
    expect(reported()).toEqual([15, 15, 15, 15]);
  });

  it('counts nothing while hidden, and after the return only from activity', async () => {
    const t = tracker();
    await vi.advanceTimersByTimeAsync(3000);
    t.activity(true);
    t.setHidden(true);
    expect(reported()).toEqual([3]);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(reported()).toEqual([3]);
    t.setHidden(false);
    await vi.advanceTimersByTimeAsync(15_000);
    // The tick finds the last activity ten minutes old: stops, counts nothing.
    expect(t.running).toBe(false);
    expect(reported()).toEqual([3]);

    t.setHidden(true);
    t.setHidden(false);
    t.activity(true);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(reported()).toEqual([3, 15]);
  });

  it('adds a failed report back, so the next tick sends it with the new time', async () => {
    backend({ record_study_time: reject('offline') });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const t = tracker();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(warn).toHaveBeenCalledWith('[study-time] record failed, will retry next heartbeat', 'offline');
    backend({ record_study_time: null });
    t.activity(false);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(reported()).toEqual([15, 30]);
    expect(useDashboardStore.getState().summary?.totalTimeSpentSeconds).toBe(130);
  });

  it('carries fractions of a second to the next flush of the same stay', async () => {
    const t = tracker();
    await vi.advanceTimersByTimeAsync(900);
    t.activity(false);
    await t.flush(false);
    expect(reported()).toEqual([]);
    expect(t.accumulator).toBe(900);
    await vi.advanceTimersByTimeAsync(200);
    t.activity(false);
    await t.flush(false);
    expect(reported()).toEqual([1]);
    expect(t.accumulator).toBe(100);
  });

  it('takes two key presses within 2 s as one activity; media signals are not throttled', async () => {
    const t = tracker();
    t.activity(true);
    const accepted = t.lastActivity;
    await vi.advanceTimersByTimeAsync(1500);
    t.activity(true);
    expect(t.lastActivity).toBe(accepted);
    t.activity(false);
    expect(t.lastActivity).toBe(accepted + 1500);
    await vi.advanceTimersByTimeAsync(600);
    t.activity(true);
    expect(t.lastActivity).toBe(accepted + 2100);
  });

  it('keeps counting through a playing video without pointer or key input', async () => {
    const t = tracker();
    for (let s = 0; s < 120; s++) {
      await vi.advanceTimersByTimeAsync(1000);
      t.activity(false);
    }
    expect(t.running).toBe(true);
    expect(reported()).toEqual([15, 15, 15, 15, 15, 15, 15, 15]);
  });

  it('reports the old stage under its session on a stage change and starts the new one empty', async () => {
    const t = tracker('c1', 's1');
    const first = t.sessionId;
    await vi.advanceTimersByTimeAsync(7500);
    t.activity(false);
    t.changeStage('c1', 's2');
    await settle();
    expect(calls().at(-1)).toEqual([
      'record_study_time',
      { courseId: 'c1', stageId: 's1', sessionId: first, timeSpentSeconds: 7 },
    ]);
    expect(t.sessionId).not.toBe(first);
    expect(t.accumulator).toBe(0);
    await vi.advanceTimersByTimeAsync(7500);
    t.activity(false);
    await t.close();
    expect(calls().at(-1)?.[1]).toMatchObject({ stageId: 's2', sessionId: t.sessionId, timeSpentSeconds: 7 });
  });

  it('drops the time without a course', async () => {
    const t = tracker(null);
    await vi.advanceTimersByTimeAsync(30_000);
    await t.close();
    expect(reported()).toEqual([]);
  });
});
