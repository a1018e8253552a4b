import { useEffect, useRef, useState } from 'react';
import { beforeWindowClose, invoke } from '@/bridge';
import { useDashboardStore } from '@/stores/dashboard';

export const HEARTBEAT_MS = 15_000;
export const IDLE_LIMIT_MS = 60_000;
export const ACTIVITY_THROTTLE_MS = 2_000;

/**
 * Sends an amount of study time. The dashboard's total shows it at once and is corrected back when the
 * call fails, which then fails with the same error.
 */
export async function recordStudyTime(
  seconds: number,
  courseId: string,
  stageId: string | null,
  sessionId: string,
): Promise<void> {
  if (seconds <= 0) return;
  const dashboard = useDashboardStore.getState();
  dashboard.addLocalStudyTime(seconds);
  try {
    await invoke('record_study_time', {
      courseId,
      ...(stageId !== null ? { stageId } : {}),
      sessionId,
      timeSpentSeconds: seconds,
    });
  } catch (reason) {
    useDashboardStore.getState().addLocalStudyTime(-seconds);
    throw reason;
  }
}

/**
 * Counts the active time of one stay on a stage. Counting runs while the heartbeat runs; it stops when the
 * page is hidden, after more than a minute without activity, and when the stage closes. A final flush counts
 * only up to the last activity.
 */
export class StudyTimeTracker {
  sessionId = crypto.randomUUID();
  lastActivity = Date.now();
  countStart = Date.now();
  accumulator = 0;
  hidden = typeof document !== 'undefined' && document.visibilityState === 'hidden';
  private heartbeat: ReturnType<typeof setInterval> | null = null;
  private lastAccepted = Number.NEGATIVE_INFINITY;
  private reports = new Set<Promise<void>>();

  constructor(
    public courseId: string | null,
    public stageId: string | null,
  ) {}

  get running(): boolean {
    return this.heartbeat !== null;
  }

  start(): void {
    if (this.heartbeat !== null) return;
    this.heartbeat = setInterval(() => this.tick(), HEARTBEAT_MS);
  }

  stop(): void {
    if (this.heartbeat === null) return;
    clearInterval(this.heartbeat);
    this.heartbeat = null;
  }

  /** Adds the interval up to now (a final flush: up to the last activity) and reports the whole seconds. */
  flush(final: boolean): Promise<void> {
    const now = Date.now();
    const end = final ? Math.min(now, this.lastActivity) : now;
    this.accumulator += Math.max(0, end - this.countStart);
    this.countStart = now;
    const seconds = Math.floor(this.accumulator / 1000);
    this.accumulator -= seconds * 1000;
    if (seconds === 0 || this.courseId === null) return Promise.resolve();
    const report = recordStudyTime(seconds, this.courseId, this.stageId, this.sessionId).catch((reason: unknown) => {
      console.warn('[study-time] record failed, will retry next heartbeat', reason);
      this.accumulator += seconds * 1000;
    });
    this.reports.add(report);
    void report.then(() => this.reports.delete(report));
    return report;
  }

  /** Reports still in flight, for whoever must wait for them. */
  settled(): Promise<unknown> {
    return Promise.allSettled([...this.reports]);
  }

  tick(): void {
    if (this.hidden || Date.now() - this.lastActivity > IDLE_LIMIT_MS) {
      this.stop();
      void this.flush(true);
    } else {
      void this.flush(false);
    }
  }

  /** Learner activity; window events are throttled, media signals are not. */
  activity(throttled: boolean): void {
    const now = Date.now();
    if (throttled) {
      if (now - this.lastAccepted < ACTIVITY_THROTTLE_MS) return;
      this.lastAccepted = now;
    }
    this.lastActivity = now;
    if (!this.hidden && this.heartbeat === null) {
      this.countStart = now;
      this.start();
    }
  }

  setHidden(hidden: boolean): void {
    this.hidden = hidden;
    if (hidden) {
      this.stop();
      void this.flush(true);
    } else {
      this.countStart = Date.now();
      this.start();
    }
  }

  /** Stops counting and reports what is left; resolves once that report (if any) has been answered. */
  close(): Promise<void> {
    this.stop();
    return this.flush(true);
  }

  /** A new stay: the old one's remainder goes out under its own ids, the new one starts empty. */
  changeStage(courseId: string | null, stageId: string | null): void {
    void this.flush(true);
    const now = Date.now();
    this.sessionId = crypto.randomUUID();
    this.courseId = courseId;
    this.stageId = stageId;
    this.lastActivity = now;
    this.countStart = now;
    this.accumulator = 0;
  }
}

const ACTIVITY_EVENTS = ['pointerdown', 'keydown', 'input'] as const;

/**
 * Runs a study-time tracker while `enabled`; gives back the media-activity signal. The window's close path
 * waits for the last report.
 */
export function useStudyTimeTracker(enabled: boolean, courseId: string | null, stageId: string | null): () => void {
  const [tracker] = useState(() => new StudyTimeTracker(courseId, stageId));
  const tracked = useRef({ courseId, stageId });

  useEffect(() => {
    const previous = tracked.current;
    if (previous.courseId === courseId && previous.stageId === stageId) return;
    tracked.current = { courseId, stageId };
    if (previous.stageId !== stageId && enabled) tracker.changeStage(courseId, stageId);
    else {
      tracker.courseId = courseId;
      tracker.stageId = stageId;
    }
  }, [tracker, enabled, courseId, stageId]);

  useEffect(() => {
    if (!enabled) return;
    tracker.start();
    const onActivity = () => tracker.activity(true);
    const onVisibility = () => tracker.setHidden(document.visibilityState === 'hidden');
    const onLeave = () => {
      tracker.stop();
      void tracker.flush(true);
    };
    for (const name of ACTIVITY_EVENTS) window.addEventListener(name, onActivity, true);
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('pagehide', onLeave);
    window.addEventListener('beforeunload', onLeave);
    const removeCloseHook = beforeWindowClose(async () => {
      await tracker.close();
      await tracker.settled();
    });
    return () => {
      for (const name of ACTIVITY_EVENTS) window.removeEventListener(name, onActivity, true);
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('pagehide', onLeave);
      window.removeEventListener('beforeunload', onLeave);
      removeCloseHook();
      void tracker.close();
    };
  }, [tracker, enabled]);

  const [signal] = useState(() => () => tracker.activity(false));
  return signal;
}
