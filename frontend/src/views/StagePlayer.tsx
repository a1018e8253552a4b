import '@/stage/stage.css';
import ArrowLeft from 'lucide-react/icons/arrow-left';
import ChevronRight from 'lucide-react/icons/chevron-right';
import TriangleAlert from 'lucide-react/icons/triangle-alert';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invoke } from '@/bridge';
import { Button } from '@/components/ui/button';
import { ResizableHandle, ResizablePanel, ResizablePanelGroup } from '@/components/ui/resizable';
import { Markdown } from '@/lazy';
import { registerDebugProvider } from '@/lib/debugProviders';
import { toast } from '@/lib/toast';
import { AnswerEditor, useLatestAnswer, type AnswerEditorApi } from '@/stage/AnswerEditor';
import { removeSubmittedDraft } from '@/stage/drafts';
import { SubmitErrorPanel } from '@/stage/Feedback';
import { LecturePlayer, type LectureState, type SeekRequest } from '@/stage/LecturePlayer';
import { parkPlayer, takeParkedPlayer, type ParkedPlayer, type Phase } from '@/stage/parking';
import { questionLanguage } from '@/stage/questions';
import { resolveAssetPath } from '@/stage/media';
import { useStudyTimeTracker } from '@/stage/studyTime';
import { isSubmitResult, normaliseSubmitError, showsLastVerdict, submitStateOf, type SubmitError } from '@/stage/submission';
import type { PlayerStage, StageQuestion, SubmitResult, VideoCheckpoint } from '@/stage/types';
import { CheckpointOverlay, VideoPlayer, VideoUnavailable } from '@/stage/VideoPlayer';
import { useChatStore } from '@/stores/chat';
import { useCoursesStore, type Course } from '@/stores/courses';
import { useSettingsStore } from '@/stores/settings';

// The handle between the upper and lower panes: a horizontal line whose grab area runs along it.
const HORIZONTAL_HANDLE =
  'h-px w-full after:inset-x-0 after:inset-y-auto after:top-1/2 after:left-0 after:h-1 after:w-full after:translate-x-0 after:-translate-y-1/2';

export type EngineLimitation = 'missing_builtin' | 'missing_file_io' | 'visualization_only';

export interface KnownIssue {
  questionId: string;
  engineLimitation: EngineLimitation;
  knownIssue: string;
  skip: boolean;
}

const LIMITATION_LABELS: Record<EngineLimitation, string> = {
  missing_builtin: '缺失内置函数',
  missing_file_io: '缺少文件读写支持',
  visualization_only: '仅支持可视化场景',
};

const ADVICE = {
  python: '建议使用本地 Python + uv 环境验证答案。',
  matlab: '建议使用完整 MATLAB 环境验证答案。',
  c: '建议在完整运行环境中验证答案。',
} as const;

/** The answer of get_known_issues as a map by question id; later entries win. */
export function knownIssueMap(answer: unknown): Map<string, KnownIssue> {
  const map = new Map<string, KnownIssue>();
  if (!Array.isArray(answer)) return map;
  for (const entry of answer) {
    if (!entry || typeof entry !== 'object') continue;
    const e = entry as Record<string, unknown>;
    if (typeof e.questionId !== 'string') continue;
    const limitation = e.engineLimitation;
    map.set(e.questionId, {
      questionId: e.questionId,
      engineLimitation:
        limitation === 'missing_file_io' || limitation === 'visualization_only' ? limitation : 'missing_builtin',
      knownIssue: typeof e.knownIssue === 'string' ? e.knownIssue : '',
      skip: !!e.skip,
    });
  }
  return map;
}

export function knownIssueText(issue: KnownIssue, question: StageQuestion | null): string {
  const detail = issue.knownIssue || ADVICE[questionLanguage(question)];
  return `本题在当前引擎下可能无法正确判题（${LIMITATION_LABELS[issue.engineLimitation]}）：${detail}`;
}

/** The course's stage ids in course order. */
export function stageOrder(course: Course | null): string[] {
  return (course?.modules ?? []).flatMap((m) => (m.stages ?? []).map((s) => s.id));
}

/**
 * The notice for a next stage that lies before the one just finished: the back end names the first
 * unfinished stage, which the learner would otherwise meet without a word. Null for a stage further on.
 */
export function backwardJumpNotice(course: Course | null, finishedId: string, next: { id: string; title?: string } | null): string | null {
  if (!next || next.id === finishedId) return null;
  const order = stageOrder(course);
  const from = order.indexOf(finishedId);
  const to = order.indexOf(next.id);
  if (from < 0 || to < 0 || to > from) return null;
  return `前面的阶段「${next.title ?? next.id}」尚未完成，已转到该阶段。`;
}

/** Id of the first module of the course that holds the stage; the empty text when none does. */
export function moduleOfStage(course: Course | null, stageId: string): string {
  for (const module of course?.modules ?? []) {
    if ((module.stages ?? []).some((s) => s.id === stageId)) return module.id;
  }
  return '';
}

function useKnownIssues(courseId: string | null) {
  const [issues, setIssues] = useState<Map<string, KnownIssue>>(new Map());
  useEffect(() => {
    setIssues(new Map());
    if (courseId === null) return;
    let current = true;
    invoke('get_known_issues', { courseId }).then(
      (answer) => current && setIssues(knownIssueMap(answer)),
      (reason: unknown) => current && console.error('Failed to load known issues for', courseId, reason),
    );
    return () => {
      current = false;
    };
  }, [courseId]);
  return issues;
}

export default function StagePlayer() {
  const stage = useCoursesStore((s) => s.currentStage) as PlayerStage | null;
  if (!stage) return null;
  return <Player stage={stage} />;
}

function Player({ stage }: { stage: PlayerStage }) {
  const course = useCoursesStore((s) => s.currentCourse);
  const freeBrowse = useSettingsStore((s) => s.freeBrowseMode);
  const courseId = course?.id ?? null;
  const questions = useMemo(() => (Array.isArray(stage.questions) ? stage.questions : []), [stage.questions]);

  const [phase, setPhase] = useState<Phase>('video');
  const [questionIndex, setQuestionIndex] = useState(0);
  const [injected, setInjected] = useState('');
  const [lastResult, setLastResult] = useState<SubmitResult | null>(null);
  const [submitError, setSubmitError] = useState<SubmitError | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [videoPath, setVideoPath] = useState('');
  const [videoFailed, setVideoFailed] = useState(false);
  const [lectureState, setLectureState] = useState<LectureState | null>(null);
  const [seekRequest, setSeekRequest] = useState<SeekRequest | null>(null);
  // Questions answered right in this visit: a later wrong answer does not take the pass back.
  const [passed, setPassed] = useState<ReadonlySet<string>>(() => new Set());
  const [verdicts, setVerdicts] = useState(0);
  const completedQuestions = useCoursesStore((s) => s.progress?.completedQuestions);
  const questionStart = useRef(Date.now());
  const pendingInjected = useRef<string | null>(null);
  const editor = useRef<AnswerEditorApi>(null);

  const question: StageQuestion | null = questions[questionIndex] ?? null;
  const isLast = questionIndex >= questions.length - 1;
  const knownIssues = useKnownIssues(courseId);
  const mediaActivity = useStudyTimeTracker(true, courseId, stage.id);

  const resolveVideo = useCallback(
    (retry: boolean) => {
      const source = stage.video?.sourcePath;
      if (!source || courseId === null) return;
      setVideoPath('');
      setVideoFailed(false);
      resolveAssetPath(courseId, source).then(setVideoPath, (reason: unknown) => {
        console.error(retry ? 'resolve_asset_path retry failed:' : 'resolve_asset_path failed:', reason);
        setVideoFailed(true);
      });
    },
    [stage.video?.sourcePath, courseId],
  );

  const publishResult = (result: SubmitResult | null) => useCoursesStore.getState().setLastAttemptResult(result);

  // Entering a stage: on a new stage id and whenever free-browse mode changes. The start index (or the place
  // kept while another view was shown) is taken once per entry, also when the effect runs twice for one
  // entry (strict mode). The progress is read again on every entry.
  const entry = useRef<{ key: string; start: number | null; place: ParkedPlayer | null } | null>(null);
  useEffect(() => {
    const key = JSON.stringify([stage.id, freeBrowse]);
    let start: number | null;
    let place: ParkedPlayer | null;
    if (entry.current?.key === key) ({ start, place } = entry.current);
    else {
      start = useCoursesStore.getState().pendingStartQuestionIndex;
      useCoursesStore.setState({ pendingStartQuestionIndex: null });
      place = takeParkedPlayer(stage.id, courseId, freeBrowse);
      if (start !== null) place = null;
      entry.current = { key, start, place };
    }
    if (courseId !== null) void useCoursesStore.getState().refreshProgress(courseId);
    const count = stage.questions?.length ?? 0;
    if (place) {
      setQuestionIndex(Math.min(place.questionIndex, Math.max(count - 1, 0)));
      setPhase(place.phase);
      setPassed(place.passed);
      setSubmitError(place.submitError);
    } else {
      setQuestionIndex(start === null || count === 0 ? 0 : Math.min(Math.max(Math.trunc(start), 0), count - 1));
      setPhase(
        stage.type === 'quiz' || freeBrowse
          ? 'answering'
          : stage.type === 'lecture_then_question' && stage.lecture
            ? 'lecture'
            : 'video',
      );
    }
    setLastResult(place?.lastResult ?? null);
    publishResult(place?.lastResult ?? null);
    setInjected('');
    pendingInjected.current = null;
    setLectureState(null);
    questionStart.current = Date.now();
    resolveVideo(false);
    // Entry depends on the stage's identity only, not on a new object for the same stage.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [stage.id, freeBrowse]);

  useEffect(() => {
    useCoursesStore.getState().setCurrentQuestion(question);
  }, [question]);

  // The place to come back to when another view replaces the player.
  const here = useRef<ParkedPlayer | null>(null);
  here.current = { stageId: stage.id, courseId, freeBrowse, questionIndex, phase, lastResult, submitError, passed };
  useEffect(
    () => () => {
      if (here.current) parkPlayer(here.current);
    },
    [],
  );

  // The question's latest stored attempt, for the answer editor and the assistant.
  const latest = useLatestAnswer(question?.id ?? null, courseId);
  useEffect(() => {
    if (latest.id === null) return;
    useChatStore.getState().setLatestAnswer(latest.id, latest.attempt);
  }, [latest]);

  const endStage = useCallback(async () => {
    if (courseId === null) return;
    const store = useCoursesStore.getState();
    await store.completeStage(courseId, stage.id);
    await useCoursesStore.getState().loadNextStage(courseId);
    const after = useCoursesStore.getState();
    const notice = backwardJumpNotice(after.currentCourse, stage.id, after.currentStage);
    if (notice) toast.info(notice, { duration: 8000 });
  }, [courseId, stage.id]);

  const openQuestion = (index: number) => {
    setQuestionIndex(index);
    setPhase('answering');
    setLastResult(null);
    publishResult(null);
    questionStart.current = Date.now();
  };

  const videoEnded = () => {
    if (stage.type === 'video_then_question' && questions.length > 0) {
      setQuestionIndex(0);
      setPhase('answering');
    } else void endStage();
  };

  const onCheckpoint = (checkpoint: VideoCheckpoint) => {
    setPhase('checkpoint');
    if (checkpoint.questionId) {
      const index = questions.findIndex((q) => q.id === checkpoint.questionId);
      setQuestionIndex(index >= 0 ? index : 0);
    }
  };

  const nextAllowed =
    freeBrowse ||
    lastResult?.isCorrect === true ||
    (question !== null && (passed.has(question.id) || (completedQuestions ?? []).includes(question.id)));
  const goNext = () => {
    if (!nextAllowed) return;
    if (!isLast) openQuestion(questionIndex + 1);
    else void endStage();
  };

  // Submission. The latest values are read through a ref, so that bridge events submit what is shown.
  const state = useRef({ questions, question, lastResult, submitting, phase });
  state.current = { questions, question, lastResult, submitting, phase };

  const submit = useCallback(async () => {
    const q = state.current.question;
    const { currentCourse, progress, currentStage } = useCoursesStore.getState();
    if (!q || !currentStage || !currentCourse || !progress) return;
    let answer: string;
    if (pendingInjected.current !== null) {
      answer = pendingInjected.current;
      pendingInjected.current = null;
    } else answer = editor.current?.getSource() ?? injected;
    if (showsLastVerdict(state.current.lastResult, q.id, answer)) {
      setPhase('feedback');
      setVerdicts((n) => n + 1);
      return;
    }
    setSubmitting(true);
    setSubmitError(null);
    // The verdict shown belongs to the earlier answer: it goes, whatever this submission brings.
    state.current = { ...state.current, lastResult: null };
    setLastResult(null);
    publishResult(null);
    try {
      const result = await invoke<unknown>('submit_attempt', {
        questionId: q.id,
        stageId: currentStage.id,
        moduleId: moduleOfStage(currentCourse, currentStage.id),
        courseId: currentCourse.id,
        studentAnswer: answer,
        timeSpentSeconds: Math.floor((Date.now() - questionStart.current) / 1000),
      });
      if (!isSubmitResult(result)) throw { kind: 'internal', message: `评测结果格式无效：${JSON.stringify(result)}` };
      removeSubmittedDraft(currentCourse.id, q.id, answer);
      setLastResult(result);
      publishResult(result);
      if (result.isCorrect) setPassed((old) => new Set(old).add(q.id));
      setVerdicts((n) => n + 1);
      setPhase('feedback');
    } catch (reason) {
      const error = normaliseSubmitError(reason);
      console.error('Submit failed:', error);
      setSubmitError(error);
      setPhase('feedback');
    } finally {
      setSubmitting(false);
      void useCoursesStore.getState().refreshProgress(currentCourse.id);
    }
  }, [injected]);

  // Ctrl+Enter submits while answering.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Enter' || !(event.ctrlKey || event.metaKey)) return;
      event.preventDefault();
      if (state.current.phase === 'answering' && !state.current.submitting) void submit();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [submit]);

  // Events of the automation bridge.
  useEffect(() => {
    const setAnswer = (e: Event) => {
      const text = String((e as CustomEvent).detail ?? '');
      pendingInjected.current = text;
      setInjected(text);
      editor.current?.setSource(text);
    };
    const setIndex = (e: Event) => {
      const index = Number((e as CustomEvent).detail);
      if (!Number.isInteger(index)) return;
      // The question is current at once: a submission in the same batch of commands goes to it.
      const current = state.current.questions[index];
      if (current) state.current = { ...state.current, question: current, lastResult: null, phase: 'answering' };
      setQuestionIndex(index);
      setPhase('answering');
      setLastResult(null);
      publishResult(null);
      pendingInjected.current = null;
      setInjected('');
      editor.current?.setSource('');
      questionStart.current = Date.now();
    };
    const clickSubmit = () => void submit();
    const setSlide = (e: Event) => {
      const index = Number((e as CustomEvent).detail);
      if (Number.isInteger(index)) setSeekRequest((r) => ({ index, nonce: (r?.nonce ?? 0) + 1 }));
    };
    window.addEventListener('debug:set-answer', setAnswer);
    window.addEventListener('debug:set-question-index', setIndex);
    window.addEventListener('debug:click-submit', clickSubmit);
    window.addEventListener('debug:set-slide-index', setSlide);
    return () => {
      window.removeEventListener('debug:set-answer', setAnswer);
      window.removeEventListener('debug:set-question-index', setIndex);
      window.removeEventListener('debug:click-submit', clickSubmit);
      window.removeEventListener('debug:set-slide-index', setSlide);
    };
  }, [submit]);

  const snapshot = useRef({});
  snapshot.current = {
    phase,
    currentQuestionIndex: questionIndex,
    answer: injected,
    submitting,
    submitError: submitError
      ? { kind: submitError.kind, message: typeof submitError.message === 'string' ? submitError.message : null }
      : null,
    lecture: lectureState,
  };
  useEffect(() => registerDebugProvider('StagePlayer', () => snapshot.current), []);

  const submitState = submitStateOf(phase, lastResult);
  const issue = question ? knownIssues.get(question.id) : undefined;
  const showVideo = (phase === 'video' || phase === 'checkpoint') && !!stage.video?.sourcePath;
  const showNext = question !== null && (phase === 'answering' || phase === 'feedback');

  return (
    <div data-testid="stage-player" className="flex h-full min-h-0 flex-col">
      <header className="flex items-center gap-2 border-b border-border px-3 py-2">
        <Button size="icon-sm" variant="ghost" aria-label="返回" onClick={() => useCoursesStore.getState().clearStage()}>
          <ArrowLeft />
        </Button>
        <h1 className="truncate text-sm font-semibold">{stage.title}</h1>
        {question && phase !== 'lecture' && (
          <span data-testid="question-counter" className="text-sm text-muted-foreground">
            · 第 {questionIndex + 1} / {questions.length} 题
          </span>
        )}
        {showNext && (
          <Button
            size="sm"
            className="ml-auto"
            disabled={!nextAllowed}
            title={nextAllowed ? undefined : '答对后可进入下一题'}
            onClick={goNext}
          >
            {isLast ? '下一阶段' : '下一题'}
            <ChevronRight />
          </Button>
        )}
      </header>
      {phase === 'lecture' && stage.lecture && courseId !== null ? (
        <div className="min-h-0 flex-1">
          <LecturePlayer
            lecture={stage.lecture}
            stageId={stage.id}
            courseId={courseId}
            seekRequest={seekRequest}
            onStartAnswering={() => setPhase('answering')}
            onFinished={() => {
              if (questions.length === 0) void endStage();
            }}
            onActivity={mediaActivity}
            onStateChange={setLectureState}
          />
        </div>
      ) : (
        <ResizablePanelGroup direction="vertical" className="min-h-0 flex-1">
          <ResizablePanel defaultSize={30} minSize={15}>
            {showVideo && videoFailed ? (
              <VideoUnavailable onRetry={() => resolveVideo(true)} onSkip={videoEnded} />
            ) : showVideo && videoPath ? (
              <div className="relative h-full">
                <VideoPlayer
                  sourcePath={videoPath}
                  checkpoints={Array.isArray(stage.video?.checkpoints) ? stage.video.checkpoints : []}
                  stageId={stage.id}
                  onCheckpoint={onCheckpoint}
                  onEnded={videoEnded}
                  onActivityChange={(active) => active && mediaActivity()}
                />
                <CheckpointOverlay visible={phase === 'checkpoint'} question={question} onAnswer={() => setPhase('answering')} />
              </div>
            ) : (
              <div data-testid="question-view" className="h-full overflow-auto p-4">
                {question && <Markdown content={String(question.content ?? '')} />}
              </div>
            )}
          </ResizablePanel>
          <ResizableHandle withHandle className={HORIZONTAL_HANDLE} />
          <ResizablePanel defaultSize={70} minSize={25}>
            <div className="flex h-full min-h-0 flex-col">
              {issue && (
                <div
                  data-testid="known-issue"
                  className="flex items-center gap-2 border-b border-amber-300 bg-amber-50 px-3 py-1.5 text-xs text-amber-900 dark:border-amber-800 dark:bg-amber-950 dark:text-amber-100"
                >
                  <TriangleAlert className="size-4 shrink-0" />
                  {knownIssueText(issue, question)}
                </div>
              )}
              <div className="min-h-0 flex-1">
                <AnswerEditor
                  ref={editor}
                  question={question}
                  courseId={courseId ?? ''}
                  lastResult={lastResult}
                  submitState={submitState}
                  submitting={submitting}
                  onSubmit={() => void submit()}
                  onRetry={() => void submit()}
                  latest={latest}
                  verdictNonce={verdicts}
                  submitFailed={submitError !== null}
                />
              </div>
              {submitError && (
                <SubmitErrorPanel
                  error={submitError}
                  onRetry={() => {
                    setSubmitError(null);
                    setPhase('answering');
                  }}
                />
              )}
            </div>
          </ResizablePanel>
        </ResizablePanelGroup>
      )}
    </div>
  );
}
