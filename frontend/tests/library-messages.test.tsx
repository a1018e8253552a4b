// What the learn view says after a course is deleted or imported a second time, and what a deletion
// takes with it: the course's lines in the recent activity and its drafts.
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { openFileDialog } from '@/bridge';
import { TooltipProvider } from '@/components/ui/tooltip';
import { toast } from '@/lib/toast';
import { draftKey } from '@/stage/drafts';
import { useCatalogStore } from '@/stores/catalog';
import { useCoursesStore } from '@/stores/courses';
import { useDashboardStore } from '@/stores/dashboard';
import LearnView from '@/views/LearnView';
import { backend, calls, reject } from './backend';
import { course } from './fixtures';

vi.mock('@/bridge', async (importOriginal) => ({ ...(await importOriginal<object>()), invoke: vi.fn(), openFileDialog: vi.fn() }));
vi.mock('@/lib/toast', () => ({
  toast: { success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), loading: vi.fn(), message: vi.fn(), dismiss: vi.fn() },
}));

const initial = { courses: useCoursesStore.getState(), dashboard: useDashboardStore.getState(), catalog: useCatalogStore.getState() };
beforeEach(() => {
  useCoursesStore.setState(initial.courses, true);
  useDashboardStore.setState(initial.dashboard, true);
  useCatalogStore.setState(initial.catalog, true);
  vi.clearAllMocks();
});

const summary = { totalAttempts: 0, totalCorrect: 0, currentStreakDays: 0, totalStagesCompleted: 0, totalTimeSpentSeconds: 0 };
const row = (id: string, title: string) => ({
  courseId: id,
  title,
  author: '',
  createdAt: '',
  importedAt: '1',
  lastAccessedAt: null,
  completedStages: 0,
  totalStages: 1,
});
const line = (id: string, courseId: string, courseTitle: string) => ({
  id,
  kind: 'attempt_correct',
  courseId,
  courseTitle,
  timestamp: new Date().toISOString(),
});

function renderLearn() {
  return render(
    <TooltipProvider>
      <LearnView />
    </TooltipProvider>,
  );
}

/** A library of two courses whose deletion of "c1" the back end answers with `deleted`. */
function twoCourses(deleted: unknown) {
  let library = [row('c1', '线性代数'), row('c2', '概率论')];
  backend({
    get_learning_activity_summary: summary,
    get_daily_activity: [],
    get_course_progress_summary: () => library,
    // The log keeps every line; the view shows those of listed courses.
    get_recent_activity: [line('e1', 'c1', '线性代数'), line('e2', 'c2', '概率论'), line('e3', 'c1', '线性代数')],
    list_courses: () => library.map((r) => ({ id: r.courseId, title: r.title })),
    delete_course: (args: Record<string, unknown>) => {
      if (deleted !== null) return deleted;
      library = library.filter((r) => r.courseId !== args.courseId);
      return null;
    },
  });
  localStorage.setItem(draftKey('c1', 'q1'), 'x = 1');
  localStorage.setItem(draftKey('c1', 'q2'), 'y = 2');
  localStorage.setItem(draftKey('c2', 'q1'), 'kept');
}

const activityTexts = () => [...document.querySelectorAll('[data-activity-text]')].map((el) => el.textContent);

async function deleteFromList(courseId: string) {
  await waitFor(() => expect(document.querySelector(`[data-course-row="${courseId}"]`)).not.toBeNull());
  const listed = document.querySelector<HTMLElement>(`[data-course-row="${courseId}"]`)!;
  fireEvent.click(within(listed).getByRole('button', { name: '删除课程' }));
  fireEvent.click(await screen.findByRole('button', { name: '确定' }));
}

describe('deleting a course', () => {
  it('says so, drops its lines from the recent activity and its drafts', async () => {
    twoCourses(null);
    renderLearn();
    await waitFor(() => expect(activityTexts()).toHaveLength(3));
    await deleteFromList('c1');
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('已删除课程「线性代数」'));
    await waitFor(() => expect(activityTexts()).toEqual(['答对 「概率论」']));
    expect(localStorage.getItem(draftKey('c1', 'q1'))).toBeNull();
    expect(localStorage.getItem(draftKey('c1', 'q2'))).toBeNull();
    expect(localStorage.getItem(draftKey('c2', 'q1'))).toBe('kept');
    expect(toast.error).not.toHaveBeenCalled();
  });

  it('says when it failed, and keeps the course, its lines and its drafts', async () => {
    twoCourses(reject('database is locked'));
    renderLearn();
    await waitFor(() => expect(activityTexts()).toHaveLength(3));
    await deleteFromList('c1');
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith('删除课程「线性代数」失败：database is locked', { duration: 8000 }));
    expect(toast.success).not.toHaveBeenCalled();
    expect(activityTexts()).toHaveLength(3);
    expect(localStorage.getItem(draftKey('c1', 'q1'))).toBe('x = 1');
  });
});

describe('importing a course that is already installed', () => {
  const COURSE = { ...course([['m1', [['s1', ['q1']]]]]), title: '线性代数', language: 'python' };
  const answers = (updated: boolean) => ({
    get_learning_activity_summary: summary,
    get_recent_activity: [],
    get_course_progress_summary: [],
    get_daily_activity: [],
    list_courses: [{ id: 'c1', title: '线性代数' }],
    import_course: { ...COURSE, updated },
    download_course: '/tmp/c1.zip',
  });

  async function fromFile() {
    vi.mocked(openFileDialog).mockResolvedValue('/home/me/c1.zip');
    renderLearn();
    fireEvent.click(await screen.findByRole('button', { name: '导入' }));
    fireEvent.click(await screen.findByRole('button', { name: '选择文件' }));
  }
  async function fromCatalog() {
    useCatalogStore.setState({ catalog: { baseUrl: 'https://store.example', courses: [] } as never });
    const entry = { id: 'c1', title: '线性代数', language: 'python', zipFile: 'c1.zip', sha256: 'ab', downloadSizeBytes: 10 };
    await useCatalogStore.getState().downloadAndImport(entry as never);
  }

  it.each([
    ['a file', fromFile],
    ['the catalog', fromCatalog],
  ])('from %s says it was updated, and a first import that it was imported', async (_name, importIt) => {
    backend(answers(true));
    await importIt();
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('「线性代数」已更新，学习记录保留'));
    // The environment hint belongs to a first import.
    expect(toast.info).not.toHaveBeenCalled();
    expect(calls().filter(([cmd]) => cmd === 'import_course')).toHaveLength(1);

    vi.clearAllMocks();
    cleanup();
    backend(answers(false));
    await importIt();
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('「线性代数」已导入'));
    expect(toast.info).toHaveBeenCalledWith(expect.stringContaining('Python 课程已导入'), expect.anything());
  });
});
