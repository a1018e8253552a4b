// Pending commands of the automation server, executed in the views.
import { appWindow, invoke } from '@/bridge';
import { hasDebugProvider } from '@/lib/debugProviders';
import { getQueue } from '@/ops/actions';
import type { Params } from '@/ops/registry';
import { useChatStore } from '@/stores/chat';
import { useCoursesStore, type Course } from '@/stores/courses';
import { useDashboardStore } from '@/stores/dashboard';
import { recordStudyTime } from '@/stage/studyTime';
import { requestDebugSnapshot } from './snapshot';

export interface PendingCommand {
  command: string;
  payload?: string | null;
}

// What earlier commands left for later ones, for the page's life.
let lastSelectedCourse: string | null = null;
let lastSetAnswer = '';
let lastSetQuestionIndex = 0;

/** Publishes a diagnostic record of a control request as the window event "ctui:debug". */
export function publishDiagnostic(command: string, args: unknown): void {
  const detail = { id: crypto.randomUUID(), kind: 'invoke', command, args, durationMs: 0, status: 'success', timestamp: new Date().toISOString() };
  window.dispatchEvent(new CustomEvent('ctui:debug', { detail }));
}

/** Queues an operation requested by the automation server; fails with the validation error. */
function enqueueRequested(p: Params): string {
  const id = getQueue().enqueue({ action: String(p.action), params: (p.params as Params) ?? {}, sourceId: p.requestId as string });
  console.log(`[debug-api] Enqueued operation: ${String(p.action)} (op: ${id}, req: ${String(p.requestId)})`);
  return id;
}

const moduleIdOf = (course: Course, stageId: unknown) => course.modules.find((m) => m.stages.some((s) => s.id === stageId))?.id ?? '';

/** Adds study time at once and sends it; undoes the local addition when the send fails. */
async function submitAndRecord(args: Params, studySeconds: number, resultLog: string): Promise<void> {
  const result = await invoke('submit_attempt', args);
  useCoursesStore.getState().setLastAttemptResult(result);
  console.log(resultLog, JSON.stringify(result));
  try {
    await recordStudyTime(
      studySeconds,
      String(args.courseId),
      typeof args.stageId === 'string' ? args.stageId : null,
      `debug-${crypto.randomUUID()}`,
    );
  } catch (reason) {
    console.warn('[debug-api] study_time record failed (non-fatal)', reason);
  }
  requestDebugSnapshot();
}

const fire = (name: string, detail?: unknown) => window.dispatchEvent(new CustomEvent(name, { detail }));

/** Runs one failure-logged step: its errors are console messages only. */
async function guarded(label: string, step: () => unknown): Promise<void> {
  try {
    await step();
  } catch (reason) {
    console.error(`[debug-api] ${label}`, reason);
  }
}

function selectStage(stageId: unknown): void {
  const { currentCourse } = useCoursesStore.getState();
  if (!currentCourse) {
    if (lastSelectedCourse === null) {
      console.log('[debug-api] No current course for stage selection');
      return;
    }
    const id = lastSelectedCourse;
    console.log('[debug-api] No current course; auto-selecting', id);
    void useCoursesStore
      .getState()
      .selectCourse(id)
      .then(() => {
        if (useCoursesStore.getState().currentCourse?.id === id) setTimeout(() => selectStage(stageId), 0);
      });
    return;
  }
  const stage = currentCourse.modules.flatMap((m) => m.stages).find((s) => s.id === stageId);
  if (!stage) {
    console.log('[debug-api] Stage not found:', stageId);
    return;
  }
  useCoursesStore.getState().selectStage(stage);
  useCoursesStore.getState().setLastAttemptResult(null);
  console.log('[debug-api] Stage selected:', stageId);
  requestDebugSnapshot();
}

async function clickSubmit(): Promise<void> {
  const mounted = hasDebugProvider('StagePlayer');
  fire('debug:click-submit');
  console.log(`[debug-api] UI click-submit dispatched (stageMounted=${mounted})`);
  if (mounted) return;
  console.log('[debug-api] StagePlayer not mounted; using direct-submit fallback');
  const { currentCourse, currentStage } = useCoursesStore.getState();
  if (!currentCourse) return console.log('[debug-api] direct-submit: no current course');
  if (!currentStage) return console.log('[debug-api] direct-submit: no current stage');
  const question = currentStage.questions[lastSetQuestionIndex];
  if (!question) return console.log('[debug-api] direct-submit: no question at index', lastSetQuestionIndex);
  try {
    await submitAndRecord(
      {
        questionId: question.id,
        stageId: currentStage.id,
        moduleId: moduleIdOf(currentCourse, currentStage.id),
        courseId: currentCourse.id,
        studentAnswer: lastSetAnswer,
        timeSpentSeconds: 0,
      },
      60,
      '[debug-api] direct-submit result:',
    );
  } catch (reason) {
    console.error('[debug-api] direct-submit failed:', reason);
  }
}

async function activityCheck(): Promise<void> {
  const [summary, recent, courseProgress] = await Promise.all([
    invoke('get_learning_activity_summary').catch(() => null),
    invoke('get_recent_activity', { limit: 20 }).catch(() => []),
    invoke('get_course_progress_summary').catch(() => []),
  ]);
  (window as unknown as { __activityCheck: unknown }).__activityCheck = { summary, recent, courseProgress, timestamp: new Date().toISOString() };
  console.log('[debug-api] Activity check completed:', summary);
  requestDebugSnapshot();
}

let activityRun: Promise<void> | null = null;
let activityAgain: Promise<void> | null = null;

/** The activity check; those asked for while one runs are served together by one run after it. */
function requestActivityCheck(): Promise<void> {
  if (!activityRun) {
    activityRun = activityCheck().finally(() => {
      activityRun = null;
    });
    return activityRun;
  }
  activityAgain ??= activityRun
    .catch(() => {})
    .then(() => {
      activityAgain = null;
      return requestActivityCheck();
    });
  return activityAgain;
}

/** Executes one pending command with its parsed payload; resolves when the next one may start. */
export async function executePendingCommand(command: string, p: Params): Promise<void> {
  switch (command) {
    case 'operation':
      publishDiagnostic('debug:control:operation', p);
      try {
        enqueueRequested(p);
      } catch (err) {
        const text = err instanceof Error ? err.message : String(err);
        console.error('[debug-api] Failed to enqueue operation:', err);
        getQueue().recordEvent(String(p.action), (p.params as Params) ?? {}, false, text);
      }
      return;
    case 'chat':
      publishDiagnostic('debug:control:chat', p);
      void useChatStore
        .getState()
        .sendMessage(String(p.message))
        .catch((reason: unknown) => console.error('[debug-api] Failed to send chat message:', reason));
      return;
    case 'reload':
      console.log('[debug-api] Reload command received, reloading page...');
      window.location.reload();
      return;
    case 'exit':
      console.log('[debug-api] Exit command received, closing window...');
      void appWindow.destroy().catch(() => {});
      return;
    case 'course_import':
      void guarded('Failed to import course:', async () => {
        await useCoursesStore.getState().importCourse(String(p.zipPath));
        await useDashboardStore.getState().refreshAll();
        console.log('[debug-api] Course imported:', p.zipPath);
      });
      return;
    case 'course_select':
      return guarded('Failed to select course:', async () => {
        lastSelectedCourse = String(p.courseId);
        await useCoursesStore.getState().selectCourse(String(p.courseId));
        console.log('[debug-api] Course selected:', p.courseId);
      });
    case 'course_select_stage':
      return guarded('Failed to select stage:', () => selectStage(p.stageId));
    case 'course_submit_answer':
      return guarded('Failed to submit answer:', async () => {
        const { currentCourse } = useCoursesStore.getState();
        if (!currentCourse) return console.log('[debug-api] No current course for answer submission');
        const seconds = typeof p.timeSpentSeconds === 'number' ? p.timeSpentSeconds : undefined;
        await submitAndRecord(
          {
            questionId: p.questionId,
            stageId: p.stageId,
            moduleId: moduleIdOf(currentCourse, p.stageId),
            courseId: p.courseId,
            studentAnswer: p.studentAnswer,
            timeSpentSeconds: seconds ?? 0,
          },
          seconds ?? 60,
          '[debug-api] Answer submitted:',
        );
      });
    case 'course_complete_stage':
      void guarded('Failed to complete stage:', async () => {
        await useCoursesStore.getState().completeStage(String(p.courseId), String(p.stageId));
        await useCoursesStore.getState().loadNextStage(String(p.courseId));
        console.log('[debug-api] Stage completed:', p.stageId);
      });
      return;
    case 'ui_set_answer':
      return guarded('Failed to dispatch set-answer:', () => {
        lastSetAnswer = String(p.answer ?? '');
        fire('debug:set-answer', lastSetAnswer);
        console.log('[debug-api] UI set-answer dispatched:', lastSetAnswer);
      });
    case 'ui_set_question_index':
      return guarded('Failed to dispatch set-question-index:', () => {
        lastSetQuestionIndex = Number(p.index);
        fire('debug:set-question-index', p.index);
        console.log('[debug-api] UI set-question-index dispatched:', p.index);
      });
    case 'ui_set_slide_index':
      return guarded('Failed to dispatch set-slide-index:', () => {
        fire('debug:set-slide-index', p.index);
        console.log('[debug-api] UI set-slide-index dispatched:', p.index);
      });
    case 'ui_click_submit':
      return guarded('Failed to dispatch click-submit:', clickSubmit);
    case 'activity_check':
      void guarded('Activity check failed:', requestActivityCheck);
      return;
  }
}
