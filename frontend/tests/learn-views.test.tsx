// The learn view as a learner meets it after an import and at the end of a course.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { openFileDialog } from '@/bridge';
import { TooltipProvider } from '@/components/ui/tooltip';
import { toast } from '@/lib/toast';
import { useCoursesStore } from '@/stores/courses';
import { useDashboardStore } from '@/stores/dashboard';
import { useSettingsStore } from '@/stores/settings';
import LearnView from '@/views/LearnView';
import { backend, calls, reject } from './backend';
import { course } from './fixtures';

vi.mock('@/bridge', async (importOriginal) => ({ ...(await importOriginal<object>()), invoke: vi.fn(), openFileDialog: vi.fn() }));
vi.mock('@/lib/toast', () => ({
  toast: { success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), loading: vi.fn(), message: vi.fn(), dismiss: vi.fn() },
}));

const initial = { courses: useCoursesStore.getState(), dashboard: useDashboardStore.getState(), settings: useSettingsStore.getState() };
beforeEach(() => {
  useCoursesStore.setState(initial.courses, true);
  useDashboardStore.setState(initial.dashboard, true);
  useSettingsStore.setState(initial.settings, true);
  vi.clearAllMocks();
});

const COURSE = { ...course([['m1', [['s1', ['q1']], ['s2', ['q2']]]]]), language: 'python' };
const row = { courseId: 'c1', title: 'C1', author: '', createdAt: '', importedAt: '1', lastAccessedAt: null, completedStages: 0, totalStages: 2 };
const summary = { totalAttempts: 0, totalCorrect: 0, currentStreakDays: 0, totalStagesCompleted: 0, totalTimeSpentSeconds: 0 };
const dashboard = (rows: unknown) => ({
  get_learning_activity_summary: summary,
  get_recent_activity: [],
  get_course_progress_summary: rows,
  get_daily_activity: [],
});

function renderLearn() {
  return render(
    <TooltipProvider>
      <LearnView />
    </TooltipProvider>,
  );
}

describe('importing a package from a file', () => {
  it('says so and shows the course in the dashboard\'s list at once', async () => {
    let rows: unknown[] = [];
    backend({
      ...dashboard(() => rows),
      list_courses: () => rows.map(() => ({ id: 'c1', title: 'C1' })),
      import_course: () => {
        rows = [row];
        return COURSE;
      },
    });
    vi.mocked(openFileDialog).mockResolvedValue('/home/me/c1.zip');
    renderLearn();
    fireEvent.click(await screen.findByRole('button', { name: '导入' }));
    fireEvent.click(await screen.findByRole('button', { name: '选择文件' }));
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('「C1」已导入'));
    expect(toast.info).toHaveBeenCalledWith(expect.stringContaining('Python 课程已导入'), expect.anything());
    expect(calls().find(([cmd]) => cmd === 'import_course')?.[1]).toEqual({ zipPath: '/home/me/c1.zip' });
    expect(calls().filter(([cmd]) => cmd === 'get_recent_activity')).toHaveLength(2);
    expect(await screen.findByRole('button', { name: /C1/ })).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('keeps the dialog open with the failure toast', async () => {
    backend({ ...dashboard([]), list_courses: [], import_course: reject('manifest.json missing') });
    vi.mocked(openFileDialog).mockResolvedValue('/home/me/bad.zip');
    renderLearn();
    fireEvent.click(await screen.findByRole('button', { name: '导入' }));
    fireEvent.click(await screen.findByRole('button', { name: '选择文件' }));
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith('导入失败：Error: manifest.json missing', { duration: 8000 }));
    expect(toast.success).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog')).toBeTruthy();
  });
});

describe('the course page', () => {
  const open = (completed: number, lastAccessedAt: string | null, recent: unknown[] = []) => {
    backend({ ...dashboard([]), get_recent_activity: recent, list_courses: [] });
    useCoursesStore.setState({
      currentCourse: COURSE,
      progress: { completedStages: ['s1', 's2'].slice(0, completed), completedQuestions: [], currentStageId: completed ? 's2' : null, lastAccessedAt, stats: { completedStages: completed, totalStages: 2 } },
    });
    useDashboardStore.setState({ recent: recent as never });
    renderLearn();
  };
  const fact = (label: string) => document.querySelector(`[data-fact="${label}"] [data-fact-value]`)?.textContent;

  it('says that a finished course is finished and offers to go over it', async () => {
    open(2, String(Date.now() - 60_000));
    expect((await screen.findByTestId('course-finished')).textContent).toBe('课程已完成');
    expect(screen.getByRole('button', { name: '复习课程' })).toBeTruthy();
    expect(screen.queryByText('继续学习')).toBeNull();
    expect(fact('最近学习')).toBe('今天');
  });

  it('takes "最近学习" from the activity log when the progress record has no time', async () => {
    const line = { id: 'a', kind: 'attempt_correct', courseId: 'c1', courseTitle: 'C1', timestamp: new Date(Date.now() - 86_400_000 - 1000).toISOString() };
    open(1, null, [line]);
    await screen.findByRole('button', { name: '继续学习' });
    await waitFor(() => expect(fact('最近学习')).toBe('昨天'));
    expect(within(document.querySelector('main') ?? document.body).queryByTestId('course-finished')).toBeNull();
  });
});

describe('the rubric warning after an import', () => {
  it.each([
    ['without an LLM service', '', 1],
    ['not with a configured one', 'sk-1', 0],
  ])('is shown %s', async (_name, key, shown) => {
    const rubric = { ...COURSE, modules: [{ id: 'm1', title: 'm1', stages: [{ id: 's1', title: 's1', type: 'quiz', questions: [{ id: 'q1', validation: { validationType: 'rubric' } }] }] }] };
    backend({ import_course: rubric, list_courses: [] });
    useSettingsStore.setState({ config: { ...useSettingsStore.getState().config, api_key: key } });
    await useCoursesStore.getState().importCourse('/x/c1.zip');
    expect(toast.warning).toHaveBeenCalledTimes(shown);
  });
});
