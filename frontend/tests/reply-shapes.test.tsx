import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import App from '@/App';
import { takeDebugSnapshot } from '@/automation/snapshot';
import { ViewBoundary } from '@/components/ErrorBoundary';
import { TooltipProvider } from '@/components/ui/tooltip';
import { wrongShapeText } from '@/lib/replies';
import { useCatalogStore } from '@/stores/catalog';
import { useCoursesStore } from '@/stores/courses';
import { useDashboardStore } from '@/stores/dashboard';
import { useEnvironmentsStore } from '@/stores/environments';
import { DEFAULT_LLM_CONFIG, useSettingsStore } from '@/stores/settings';
import { useUpdateStore } from '@/stores/update';
import { useViewStore } from '@/stores/view';
import { ThemeProvider } from '@/theme/ThemeProvider';
import { installHost } from './backend';

const WRONG: [string, unknown][] = [
  ['text', 'not a reply'],
  ['null', null],
  ['a number', 42],
  ['an object missing fields', { unexpected: true }],
];

const settings = {
  read_llm_config: { provider: 'deepseek', base_url: 'u', api_key: '', model: 'deepseek-chat' },
  read_free_browse_mode: false,
  read_catalog_base_url: 'https://courses.example.invalid',
  read_skipped_app_version: '',
  read_debug_server_config: { enable: false, port: 9870 },
  check_for_app_update: { hasUpdate: false, currentVersion: '1', latestVersion: '1', manifest: null },
  'plugin:window|is_maximized': false,
  'plugin:window|is_always_on_top': false,
  get_pending_commands: [],
  read_course_record: null,
};

const dashboard = {
  get_learning_activity_summary: {
    totalAttempts: 1,
    totalCorrect: 1,
    currentStreakDays: 1,
    totalStagesCompleted: 0,
    totalTimeSpentSeconds: 60,
  },
  get_recent_activity: [],
  get_course_progress_summary: [],
  get_daily_activity: [],
  list_courses: [],
};

const course = { id: 'c1', title: 'C', modules: [{ id: 'm1', title: 'M', stages: [] }] };
const progress = { completedStages: [], completedQuestions: [], stats: { completedStages: 0, totalStages: 0 } };
const entry = {
  id: 'e1',
  title: '线性代数入门',
  description: 'd',
  version: '1',
  language: 'python',
  tags: [],
  releaseDate: '2025-01-01',
  downloadSizeBytes: 10,
  zipFile: 'e1.zip',
  sha256: 'x',
};

const initial = {
  catalog: useCatalogStore.getState(),
  courses: useCoursesStore.getState(),
  dashboard: useDashboardStore.getState(),
  environments: useEnvironmentsStore.getState(),
  settings: useSettingsStore.getState(),
  update: useUpdateStore.getState(),
  view: useViewStore.getState(),
};

beforeEach(() => {
  useCatalogStore.setState(initial.catalog, true);
  useCoursesStore.setState(initial.courses, true);
  useDashboardStore.setState(initial.dashboard, true);
  useEnvironmentsStore.setState(initial.environments, true);
  useSettingsStore.setState(initial.settings, true);
  useUpdateStore.setState(initial.update, true);
  useViewStore.setState({ ...initial.view, view: 'learn' }, true);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

interface StoreCase {
  command: string;
  others?: Record<string, unknown>;
  run: () => Promise<unknown>;
  error: () => string | null | undefined;
  nullIsValid?: boolean;
  // For replies whose every field may be left out: an object with fields of the wrong type.
  wrongObject?: unknown;
}

const WRONG_PROGRESS = { completedStages: 'all', stats: 5 };

const courses = () => useCoursesStore.getState();
const environments = () => useEnvironmentsStore.getState();

const STORE_CASES: StoreCase[] = [
  { command: 'fetch_catalog', run: () => useCatalogStore.getState().loadCatalog('u'), error: () => useCatalogStore.getState().error },
  { command: 'list_courses', run: () => courses().loadCourses(), error: () => courses().error },
  { command: 'get_course', others: { get_progress: progress }, run: () => courses().selectCourse('c1'), error: () => courses().error },
  {
    command: 'get_progress',
    others: { get_course: course },
    run: () => courses().selectCourse('c1'),
    error: () => courses().error,
    wrongObject: WRONG_PROGRESS,
  },
  { command: 'import_course', others: { list_courses: [] }, run: () => courses().importCourse('/p.zip').catch(() => {}), error: () => courses().error },
  {
    command: 'update_progress',
    run: () => courses().completeStage('c1', 's1'),
    error: () => courses().error,
    wrongObject: WRONG_PROGRESS,
  },
  { command: 'get_next_stage', run: () => courses().loadNextStage('c1'), error: () => courses().error, nullIsValid: true },
  ...Object.keys(dashboard)
    .filter((command) => command !== 'list_courses')
    .map((command) => ({
      command,
      others: dashboard,
      run: () => useDashboardStore.getState().loadDashboard(),
      error: () => useDashboardStore.getState().error,
    })),
  { command: 'list_python_env_statuses', run: () => environments().loadStatuses(), error: () => environments().error },
  { command: 'get_shared_venv_status', run: () => environments().loadSharedStatus(), error: () => environments().error },
  { command: 'verify_shared_venv', run: () => environments().verifyShared(), error: () => environments().error },
  {
    command: 'list_python_env_packages',
    run: () => environments().loadPackages('c1'),
    error: () => environments().packageErrors.c1,
  },
];

describe('replies of the wrong shape', () => {
  const rows = STORE_CASES.flatMap((c) =>
    WRONG.filter(([kind]) => !(c.nullIsValid && kind === 'null')).map(
      ([kind, value]) => [c.command, kind, c.wrongObject !== undefined && kind === WRONG[3][0] ? c.wrongObject : value, c] as const,
    ),
  );

  it.each(rows)('%s answering %s becomes the store error naming the command', async (command, _kind, value, c) => {
    installHost({ ...c.others, [command]: value });
    await c.run();
    expect(c.error()).toBe(wrongShapeText(command));
  });

  it('keeps the store fields of the right type', async () => {
    installHost({ list_courses: null, fetch_catalog: 'text' });
    await courses().loadCourses();
    await useCatalogStore.getState().loadCatalog('u');
    expect(courses().courses).toEqual([]);
    expect(useCatalogStore.getState().catalog).toBeNull();
    expect(() => takeDebugSnapshot()).not.toThrow();
  });

  it.each(WRONG)('settings answering %s fall back to the defaults; the update check to no update', async (_kind, value) => {
    installHost({ ...settings, read_llm_config: value, check_for_app_update: value });
    await useSettingsStore.getState().loadConfig();
    expect(useSettingsStore.getState()).toMatchObject({ config: DEFAULT_LLM_CONFIG, loaded: true });
    await useUpdateStore.getState().check();
    expect(useUpdateStore.getState().result).toMatchObject({ hasUpdate: false });
  });
});

const renderApp = () =>
  render(
    <ThemeProvider>
      <TooltipProvider>
        <App />
      </TooltipProvider>
    </ThemeProvider>,
  );

/** The banner that holds this text, with its retry button. */
async function banner(text: string) {
  const alert = await screen.findByText((content) => content.includes(text));
  const box = alert.closest('[role="alert"]') as HTMLElement;
  expect(box).toBeTruthy();
  return within(box).getByRole('button', { name: '重试' });
}

describe('views over wrong replies', () => {
  it.each(WRONG)('the catalog answering %s shows its error and retries into the list', async (_kind, value) => {
    let answer: unknown = value;
    installHost({ ...settings, ...dashboard, fetch_catalog: () => answer });
    useViewStore.setState({ view: 'catalog' });
    renderApp();
    const retry = await banner(wrongShapeText('fetch_catalog'));
    answer = { courses: [entry], baseUrl: 'https://courses.example.invalid' };
    fireEvent.click(retry);
    expect(await screen.findByText('线性代数入门')).toBeTruthy();
    expect(screen.queryByText(wrongShapeText('fetch_catalog'))).toBeNull();
  });

  it.each(WRONG)('the dashboard answering %s shows its error banner', async (_kind, value) => {
    installHost({ ...settings, ...dashboard, get_course_progress_summary: value, get_daily_activity: value });
    renderApp();
    await banner('活动数据加载失败');
    expect(screen.getByRole('heading', { name: '学习仪表盘' })).toBeTruthy();
  });

  it('the course list answering null shows the error with a retry that reloads it', async () => {
    let answer: unknown = null;
    installHost({ ...settings, ...dashboard, list_courses: () => answer });
    renderApp();
    const retry = await banner(wrongShapeText('list_courses'));
    answer = [];
    fireEvent.click(retry);
    await vi.waitFor(() => expect(screen.queryByText((t) => t.includes(wrongShapeText('list_courses')))).toBeNull());
  });

  it('the environments view answering text shows its error', async () => {
    installHost({
      ...settings,
      ...dashboard,
      list_python_env_statuses: 'text',
      get_shared_venv_status: { uvAvailable: true },
      get_cjit_status: {},
      get_matlab_status: {},
      get_quorvel_status: {},
    });
    useViewStore.setState({ view: 'venv' });
    renderApp();
    await banner(wrongShapeText('list_python_env_statuses'));
  });

  it('a null LLM configuration leaves the page and the assistant working', async () => {
    installHost({ ...settings, ...dashboard, read_llm_config: null });
    renderApp();
    await vi.waitFor(() => expect(useSettingsStore.getState().loaded).toBe(true));
    expect(screen.queryByText('Application Error')).toBeNull();
    expect(screen.getByRole('heading', { name: '学习仪表盘' })).toBeTruthy();
    expect(screen.getByText('未绑定课程（提问将进入全局对话）')).toBeTruthy();
  });

  it('a view that fails to render shows its error while the navigation and the assistant go on', async () => {
    installHost({ ...settings, ...dashboard, get_course: course, get_progress: progress, fetch_catalog: { courses: [entry] } });
    renderApp();
    // A progress record that never passed the checks, put there directly.
    const stage = { id: 's1', title: 'S', type: 'quiz', questions: [] };
    act(() =>
      useCoursesStore.setState({
        currentCourse: { ...course, modules: [{ id: 'm1', title: 'M', stages: [stage] }] } as never,
        progress: { completedStages: 5 } as never,
      }),
    );
    const retry = await banner('此视图出现错误');
    expect(screen.getByText('当前课程：C')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '课程目录' }));
    expect(await screen.findByText('线性代数入门')).toBeTruthy();
    act(() => useCoursesStore.setState({ currentCourse: null }));
    fireEvent.click(screen.getByRole('button', { name: '学习' }));
    expect(await screen.findByRole('heading', { name: '学习仪表盘' })).toBeTruthy();
    expect(retry.isConnected).toBe(false);
  });
});

describe('view boundary', () => {
  it('retries by mounting the view again', () => {
    let fail = true;
    function Flaky() {
      if (fail) throw new Error('boom');
      return <p>fine</p>;
    }
    render(
      <div>
        <ViewBoundary name="flaky">
          <Flaky />
        </ViewBoundary>
        <p>sibling</p>
      </div>,
    );
    expect(screen.getByText('此视图出现错误：boom')).toBeTruthy();
    expect(screen.getByText('sibling')).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(screen.getByText('fine')).toBeTruthy();
  });
});
