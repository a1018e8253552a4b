// The sample course as the source tree ships it: every stage has a way on, and a learner walks it from the
// course page's "开始学习" through its lecture to "课程已完成" without the outline.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import sample from '../../examples/sample-course/manifest.json';
import { TooltipProvider } from '@/components/ui/tooltip';
import { continueTarget } from '@/lib/courseList';
import { useCoursesStore, type Course, type Progress, type Stage } from '@/stores/courses';
import LearnView from '@/views/LearnView';
import StagePlayer from '@/views/StagePlayer';
import { backend } from './backend';
import { base, resetStores } from './stage-fixtures';

vi.mock('@/bridge', async (importOriginal) => ({ ...(await importOriginal<object>()), invoke: vi.fn() }));
vi.mock('@/lib/toast', () => ({
  toast: { success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), loading: vi.fn(), message: vi.fn(), dismiss: vi.fn() },
}));

beforeEach(() => {
  resetStores();
  // jsdom plays no media; the lecture pauses its audio element.
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
});

const course = sample as unknown as Course;
const stages: Stage[] = course.modules.flatMap((m) => m.stages);

const progressAfter = (stageIds: string[], questionIds: string[] = []): Progress => ({
  completedStages: stageIds,
  completedQuestions: questionIds,
  currentStageId: stageIds.at(-1) ?? null,
  lastAccessedAt: null,
  stats: { completedStages: stageIds.length, totalStages: stages.length },
});

describe('the sample course', () => {
  it('opens with a lecture that leads to its questions, and asks for an AI analysis of one question', () => {
    expect(stages[0]).toMatchObject({ type: 'lecture_then_question', lecture: { slides: expect.any(Array) } });
    expect(stages.every((s) => s.questions.length > 0)).toBe(true);
    const analysed = stages.flatMap((s) => s.questions).filter((q) => (q.aiEnhancement as { mode?: string } | undefined)?.mode === 'error_analysis');
    expect(analysed.map((q) => q.id)).toEqual(['q-matlab']);
  });

  it.each(stages.map((_, done) => [done] as const))('continues at a stage after %i finished stages', (done) => {
    const target = continueTarget(course, progressAfter(stages.slice(0, done).map((s) => s.id)));
    expect(target?.stage.id).toBe(stages[done].id);
    expect(target?.questionIndex).toBe(0);
  });

  it('goes over the last question of a finished course', () => {
    const questions = stages.flatMap((s) => s.questions.map((q) => q.id));
    const target = continueTarget(course, progressAfter(stages.map((s) => s.id), questions));
    expect(target?.stage.id).toBe(stages.at(-1)?.id);
    expect(target?.questionIndex).toBe(stages.at(-1)!.questions.length - 1);
  });
});

// The answers that the back end stand-in takes as right.
const RIGHT: Record<string, string> = {
  'q-exact': '7',
  'q-rubric': '二进制浮点数无法精确表示 0.1 和 0.2，舍入误差使和不等于 0.3。',
  'q-python': 'total = sum(i * i for i in range(1, 11))\nprint("done")\n',
  'q-c': 'int solve(void) { int s = 0; for (int i = 3; i <= 100; i += 3) s += i; return s; }',
  'q-matlab': 'x = 2 ^ 10;',
  'q-chart': 'x = 0:5;\nplot(x, x .^ 2);',
};

/** The back end of one learner: progress that answers and stages move on, next stages in course order. */
function sampleBackend() {
  const done = { stages: [] as string[], questions: [] as string[] };
  const progress = () => progressAfter([...done.stages], [...done.questions]);
  backend({
    ...base,
    list_courses: [{ id: course.id, title: course.title }],
    get_learning_activity_summary: { totalAttempts: 0, totalCorrect: 0, currentStreakDays: 0, totalStagesCompleted: 0, totalTimeSpentSeconds: 0 },
    get_recent_activity: [],
    get_course_progress_summary: [],
    get_daily_activity: [],
    get_course: course,
    get_progress: progress,
    resolve_asset_path: (args: Record<string, unknown>) => `/courses/${course.id}/${String(args.relativePath)}`,
    update_progress: (args: Record<string, unknown>) => {
      if (!done.stages.includes(String(args.stageId))) done.stages.push(String(args.stageId));
      return progress();
    },
    get_next_stage: () => stages.find((s) => !done.stages.includes(s.id)) ?? null,
    submit_attempt: (args: Record<string, unknown>) => {
      const questionId = String(args.questionId);
      const isCorrect = RIGHT[questionId] === args.studentAnswer;
      if (isCorrect && !done.questions.includes(questionId)) done.questions.push(questionId);
      return { isCorrect, evaluation: null, attempt: { questionId, studentAnswer: args.studentAnswer, isCorrect } };
    },
  });
}

/** The learn view as the shell shows it: the stage player while a stage is open, else the course pages. */
function Learn() {
  const hasStage = useCoursesStore((s) => s.currentStage !== null);
  return <TooltipProvider>{hasStage ? <StagePlayer /> : <LearnView />}</TooltipProvider>;
}

const counter = () => screen.queryByTestId('question-counter')?.textContent;
const next = () => screen.getByRole('button', { name: /下一题|下一阶段/ });

async function answerRight(questionId: string) {
  await waitFor(() => expect(useCoursesStore.getState().currentQuestion?.id).toBe(questionId));
  const text = screen.queryByTestId('answer-text');
  if (text) fireEvent.change(text, { target: { value: RIGHT[questionId] } });
  else act(() => window.dispatchEvent(new CustomEvent('debug:set-answer', { detail: RIGHT[questionId] })));
  fireEvent.click(await screen.findByRole('button', { name: '提交答案' }));
  await screen.findByText('回答正确！');
  await waitFor(() => expect(next()).toHaveProperty('disabled', false));
  fireEvent.click(next());
}

describe('walking the sample course', () => {
  it('goes from "开始学习" through the lecture and every stage to "课程已完成"', async () => {
    sampleBackend();
    useCoursesStore.setState({ currentCourse: course, progress: progressAfter([]) });
    render(<Learn />);
    fireEvent.click(await screen.findByRole('button', { name: '开始学习' }));

    // The lecture comes first; its "开始答题" opens the stage's first question.
    expect(await screen.findByTestId('lecture-player')).toBeTruthy();
    expect(counter()).toBeUndefined();
    fireEvent.click(screen.getByRole('button', { name: '开始答题' }));
    await waitFor(() => expect(counter()).toBe('· 第 1 / 2 题'));
    await waitFor(() => expect(screen.getByTestId('question-view').textContent).toContain('的值，只填一个整数'));

    for (const stage of stages) {
      await screen.findByRole('heading', { name: stage.title });
      for (const question of stage.questions) await answerRight(question.id);
    }
    // After the last stage the course page says the course is finished.
    expect((await screen.findByTestId('course-finished')).textContent).toBe('课程已完成');
    expect(useCoursesStore.getState().progress?.stats.completedStages).toBe(stages.length);
  });
});
