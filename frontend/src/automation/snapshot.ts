// The debug snapshot pushed to the automation server; views add their parts through '@/lib/debugProviders'.
import { invoke } from '@/bridge';
import { debugComponents } from '@/lib/debugProviders';
import { getQueue } from '@/ops/actions';
import { useChatStore } from '@/stores/chat';
import { useCoursesStore } from '@/stores/courses';
import { useSettingsStore } from '@/stores/settings';

type Rec = Record<string, unknown>;
const rec = (v: unknown): Rec | null => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Rec) : null);
const orNull = (v: unknown) => (v === undefined ? null : v);
const textLength = (v: unknown) => (typeof v === 'string' ? v.length : 0);

function attemptResult(value: unknown): Rec | null {
  const r = rec(value);
  if (!r) return null;
  const attempt = rec(r.attempt);
  const evaluation = rec(r.evaluation);
  const run = rec(r.runOutput);
  return {
    attempt: attempt ? { id: orNull(attempt.id), isCorrect: orNull(attempt.isCorrect), attemptNumber: orNull(attempt.attemptNumber) } : null,
    evaluation: evaluation
      ? {
          score: orNull(evaluation.score),
          errorType: orNull(evaluation.errorType),
          errorDescription: orNull(evaluation.errorDescription),
          suggestion: orNull(evaluation.suggestion),
          stepResults: Array.isArray(evaluation.stepResults) ? evaluation.stepResults : [],
        }
      : null,
    visualizationData: Array.isArray(r.visualizationData)
      ? r.visualizationData.map((f: Rec) => ({ filename: f?.filename, contentType: f?.contentType, contentLength: textLength(f?.content) }))
      : [],
    vizComparison: orNull(r.vizComparison),
    runOutput: run
      ? { exitCode: orNull(run.exitCode), durationMs: orNull(run.durationMs), truncated: orNull(run.truncated), stdoutLength: textLength(run.stdout), stderrLength: textLength(run.stderr) }
      : null,
  };
}

/** The snapshot of the interface as it is now; every field is always present. */
export function takeDebugSnapshot(): Rec {
  const queue = getQueue();
  const records = queue.getQueue();
  const history = queue.getHistory();
  const chat = useChatStore.getState();
  const settings = useSettingsStore.getState();
  const courses = useCoursesStore.getState();
  const course = courses.currentCourse;
  const stage = courses.currentStage;
  const progress = courses.progress;
  return {
    time: new Date().toISOString(),
    store: {},
    queue: {
      length: records.length,
      runningAction: records.find((r) => r.status === 'running')?.action ?? null,
      pendingActions: records.filter((r) => r.status === 'pending').map((r) => r.action),
      interTaskDelayMs: queue.getInterTaskDelay(),
      recentHistory: history.slice(-20).map((h) => ({ action: h.action, source: orNull(h.source), status: h.status, durationMs: orNull(h.durationMs) })),
    },
    chat: {
      messageCount: chat.messages.length,
      isProcessing: chat.isProcessing,
      recentMessages: chat.messages.slice(-10).map((m) => ({
        role: m.role,
        contentPreview: typeof m.content === 'string' ? m.content.slice(0, 200) : '(non-string)',
        hasDebugSnapshot: !!m.debugSnapshot,
      })),
    },
    settings: { provider: rec(settings.config)?.provider ?? null, model: rec(settings.config)?.model ?? null, loaded: settings.loaded },
    playbackHistory: records.map((r) => ({ action: r.action, status: r.status, note: orNull(r.verification?.note) })),
    operationHistory: history.slice(-50).map((h) => ({
      id: h.id,
      action: h.action,
      status: h.status,
      source: orNull(h.source),
      sourceId: orNull(h.sourceId),
      durationMs: orNull(h.durationMs),
      error: orNull(h.error),
      createdAt: h.createdAt,
    })),
    toolCallLog: [],
    course: {
      courses: (Array.isArray(courses.courses) ? courses.courses : []).map((c) => ({ id: rec(c)?.id ?? null, title: rec(c)?.title ?? null })),
      currentCourse: course
        ? {
            id: course.id,
            title: course.title,
            moduleCount: Array.isArray(course.modules) ? course.modules.length : -1,
            stageIds: (course.modules ?? []).flatMap((m) => (m.stages ?? []).map((s) => s.id)),
          }
        : null,
      currentStage: stage ? { id: stage.id, title: stage.title, type: stage.type } : null,
      progress: progress && course ? { courseId: course.id, completedStages: progress.completedStages, stats: progress.stats } : null,
      lastAttemptResult: attemptResult(courses.lastAttemptResult),
    },
    components: debugComponents(),
  };
}

/** Log entries sent at once at most: the page's own calls never queue in the host behind more of them. */
export const LOG_CALLS_IN_FLIGHT = 4;

type LogEntry = { level: string; source: string; action: string; durationMs: number | null; status: string; detail: string };
const unsent: LogEntry[] = [];
let logsInFlight = 0;

function sendLogs(): void {
  while (logsInFlight < LOG_CALLS_IN_FLIGHT && unsent.length > 0) {
    logsInFlight += 1;
    invoke('push_debug_log', unsent.shift()!)
      .catch(() => {})
      .finally(() => {
        logsInFlight -= 1;
        sendLogs();
      });
  }
}

/** Sends one automation log entry, in order behind those not sent yet; its failure is ignored. */
export function pushDebugLog(level: string, source: string, action: string, durationMs: number | null, status: string, detail: string): void {
  unsent.push({ level, source, action, durationMs, status, detail });
  sendLogs();
}

/** Takes a snapshot and pushes it; a failed push is reported once to the automation log. */
export function pushDebugSnapshot(): Rec {
  const snapshot = takeDebugSnapshot();
  invoke('push_debug_state', { json: JSON.stringify(snapshot) }).catch((reason: unknown) => {
    pushDebugLog('error', 'debug-snapshot', 'push_debug_state', null, 'error', reason instanceof Error ? reason.message : String(reason));
  });
  return snapshot;
}

let snapshotRequested = false;

/** Pushes one snapshot in the next task however often it is asked for before then: a burst of commands sends one. */
export function requestDebugSnapshot(): void {
  if (snapshotRequested) return;
  snapshotRequested = true;
  setTimeout(() => {
    snapshotRequested = false;
    pushDebugSnapshot();
  }, 0);
}
