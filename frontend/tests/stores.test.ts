import { toast } from 'sonner';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { Channel } from '@/bridge';
import { connectToaster } from '@/lib/toast';
import { useCatalogStore, type CatalogEntry } from '@/stores/catalog';
import { useCoursesStore, type Course, type Stage } from '@/stores/courses';
import { activityRange, useDashboardStore } from '@/stores/dashboard';
import { DEFAULT_LLM_CONFIG, useSettingsStore } from '@/stores/settings';
import { useUpdateStore } from '@/stores/update';
import { backend, calls, deferred, reject } from './backend';

vi.mock('@/bridge', async (importOriginal) => ({ ...(await importOriginal<object>()), invoke: vi.fn() }));
vi.mock('sonner', () => ({
  toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn() }),
}));

// The toaster's module does this in the application.
connectToaster(toast);

const initial = {
  dashboard: useDashboardStore.getState(),
  courses: useCoursesStore.getState(),
  settings: useSettingsStore.getState(),
  catalog: useCatalogStore.getState(),
  update: useUpdateStore.getState(),
};

beforeEach(() => {
  useDashboardStore.setState(initial.dashboard, true);
  useCoursesStore.setState(initial.courses, true);
  useSettingsStore.setState(initial.settings, true);
  useCatalogStore.setState(initial.catalog, true);
  useUpdateStore.setState(initial.update, true);
});

const question = (id: string, validationType: string) => ({ id, validation: { validationType } });

function course(id: string, questions: ReturnType<typeof question>[] = []): Course {
  return {
    id,
    title: `课程 ${id}`,
    description: '',
    version: '1.0.0',
    author: 'a',
    createdAt: '2025-01-01',
    language: 'python',
    modules: [
      { id: 'm1', title: 'M1', stages: [{ id: 's1', title: 'S1', type: 'quiz', questions: questions.slice(0, 1) }] },
      { id: 'm2', title: 'M2', stages: [{ id: 's2', title: 'S2', type: 'quiz', questions: questions.slice(1) }] },
    ],
  };
}

const stage: Stage = { id: 's1', title: 'S1', type: 'quiz', questions: [] };

describe('dashboard store', () => {
  const summary = { totalAttempts: 4, totalCorrect: 3, currentStreakDays: 2, totalStagesCompleted: 1, totalTimeSpentSeconds: 600 };

  it('loads the four parts together over the last twelve months', async () => {
    backend({
      get_learning_activity_summary: summary,
      get_recent_activity: [{ id: 'r1' }],
      get_course_progress_summary: [{ courseId: 'c1' }],
      get_daily_activity: [{ date: '2025-01-01' }],
    });
    await useDashboardStore.getState().loadDashboard();
    const s = useDashboardStore.getState();
    expect(s).toMatchObject({ summary, recent: [{ id: 'r1' }], courseProgress: [{ courseId: 'c1' }], loading: false, error: null });
    expect(s.daily).toEqual([{ date: '2025-01-01' }]);
    expect(calls()).toContainEqual(['get_recent_activity', { limit: 30 }]);
    expect(calls()).toContainEqual(['get_daily_activity', activityRange()]);
  });

  it('keeps the previous data and shows the error when one of the four fails', async () => {
    useDashboardStore.setState({ summary, recent: [{ id: 'old' } as never], daily: [{ date: 'd' } as never] });
    backend({
      get_learning_activity_summary: { ...summary, totalAttempts: 99 },
      get_recent_activity: [],
      get_course_progress_summary: reject('database is locked'),
      get_daily_activity: [],
    });
    await useDashboardStore.getState().loadDashboard();
    expect(useDashboardStore.getState()).toMatchObject({
      summary,
      recent: [{ id: 'old' }],
      daily: [{ date: 'd' }],
      loading: false,
      error: 'database is locked',
    });
  });

  it.each([
    ['2025-03-15T10:00:00Z', '2024-03-15', '2025-03-15'],
    ['2024-12-31T23:59:00Z', '2023-12-31', '2024-12-31'],
  ])('date range ending %s runs from %s to %s', (now, startDate, endDate) => {
    expect(activityRange(new Date(now))).toEqual({ startDate, endDate });
  });

  it('adds local study time only to a loaded summary', () => {
    useDashboardStore.getState().addLocalStudyTime(30);
    expect(useDashboardStore.getState().summary).toBeNull();
    useDashboardStore.setState({ summary });
    useDashboardStore.getState().addLocalStudyTime(30);
    expect(useDashboardStore.getState().summary?.totalTimeSpentSeconds).toBe(630);
  });
});

describe('courses store', () => {
  it.each([
    [[question('q1', 'rubric'), question('q2', 'rubric'), question('q3', 'rubric'), question('q4', 'exact')], 3],
    [[question('q1', 'exact')], 0],
  ])('import warns about the rubric questions (%#)', async (questions, count) => {
    const imported = course('c1', questions);
    backend({ import_course: imported, list_courses: [{ id: 'c1' }] });
    await expect(useCoursesStore.getState().importCourse('/x/c1.zip')).resolves.toEqual(imported);
    expect(calls()[0]).toEqual(['import_course', { zipPath: '/x/c1.zip' }]);
    expect(useCoursesStore.getState()).toMatchObject({ courses: [{ id: 'c1' }], loading: false, error: null });
    if (count === 0) {
      expect(toast.warning).not.toHaveBeenCalled();
    } else {
      expect(toast.warning).toHaveBeenCalledWith(
        `课程「课程 c1」包含 3 道 LLM 判分题（简答评分）：未配置 LLM 时这些题将按精确匹配判分，建议在设置中配置 LLM。`,
        expect.objectContaining({ duration: 10_000 }),
      );
    }
  });

  it.each([
    ['the import', { import_course: reject('manifest.json missing'), list_courses: [] }, 'manifest.json missing'],
    ['the reload', { import_course: course('c1'), list_courses: reject('db closed') }, 'db closed'],
  ])('a failure of %s is stored and reaches the caller as an error whose text starts "Error: "', async (_w, table, text) => {
    backend(table);
    const failure = await useCoursesStore.getState().importCourse('/x.zip').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(String(failure)).toBe(`Error: ${text}`);
    expect(useCoursesStore.getState()).toMatchObject({ error: text, loading: false });
  });

  it('selects a course with its progress, and keeps the current one when that fails', async () => {
    backend({ get_course: course('c1'), get_progress: { completedStages: ['s1'] } });
    await useCoursesStore.getState().selectCourse('c1');
    expect(useCoursesStore.getState()).toMatchObject({ currentCourse: { id: 'c1' }, progress: { completedStages: ['s1'] } });

    backend({ get_course: reject('Course not found: c2'), get_progress: {} });
    await useCoursesStore.getState().selectCourse('c2');
    expect(useCoursesStore.getState()).toMatchObject({
      currentCourse: { id: 'c1' },
      error: 'Course not found: c2',
      loading: false,
    });
  });

  it('deleting another course leaves the current course and stage untouched', async () => {
    useCoursesStore.setState({ currentCourse: course('c1'), currentStage: stage, pendingStartQuestionIndex: 2 });
    backend({ delete_course: null, list_courses: [{ id: 'c1' }] });
    await useCoursesStore.getState().deleteCourse('c2');
    expect(useCoursesStore.getState()).toMatchObject({
      currentCourse: { id: 'c1' },
      currentStage: stage,
      pendingStartQuestionIndex: 2,
      courses: [{ id: 'c1' }],
    });
  });

  it('deleting the current course clears everything that belongs to it', async () => {
    useCoursesStore.setState({
      currentCourse: course('c1'),
      progress: {} as never,
      currentStage: stage,
      currentQuestion: question('q1', 'exact'),
      currentQuestionId: 'q1',
      pendingStartQuestionIndex: 1,
    });
    backend({ delete_course: null, list_courses: [] });
    await useCoursesStore.getState().deleteCourse('c1');
    expect(useCoursesStore.getState()).toMatchObject({
      currentCourse: null,
      progress: null,
      currentStage: null,
      currentQuestion: null,
      currentQuestionId: null,
      pendingStartQuestionIndex: null,
      courses: [],
    });
  });

  it('a failed delete keeps the list and shows the error', async () => {
    useCoursesStore.setState({ courses: [{ id: 'c1' } as never] });
    backend({ delete_course: reject('in use') });
    await useCoursesStore.getState().deleteCourse('c1');
    expect(useCoursesStore.getState()).toMatchObject({ courses: [{ id: 'c1' }], error: 'in use' });
  });

  it('loadNextStage at the end of a course clears the stage and its question and refreshes the progress', async () => {
    useCoursesStore.setState({ currentStage: stage, currentQuestion: { id: 'q1' }, currentQuestionId: 'q1' });
    backend({ get_next_stage: null, get_progress: { stats: { completedStages: 5, totalStages: 5 } } });
    await useCoursesStore.getState().loadNextStage('c1');
    expect(useCoursesStore.getState()).toMatchObject({
      currentStage: null,
      currentQuestion: null,
      currentQuestionId: null,
      progress: { stats: { completedStages: 5 } },
    });
    expect(calls().map((c) => c[0])).toEqual(['get_next_stage', 'get_progress']);
  });

  it('loadNextStage moves to the next stage without fetching the progress', async () => {
    const next = { ...stage, id: 's2' };
    backend({ get_next_stage: next });
    await useCoursesStore.getState().loadNextStage('c1');
    expect(useCoursesStore.getState().currentStage).toEqual(next);
  });

  it('completeStage stores the returned progress, or the error', async () => {
    backend({ update_progress: { completedStages: ['s1'] } });
    await useCoursesStore.getState().completeStage('c1', 's1');
    expect(calls()[0]).toEqual(['update_progress', { courseId: 'c1', stageId: 's1' }]);
    expect(useCoursesStore.getState().progress).toEqual({ completedStages: ['s1'] });
    backend({ update_progress: reject('Stage not found') });
    await useCoursesStore.getState().completeStage('c1', 'zz');
    expect(useCoursesStore.getState()).toMatchObject({ progress: { completedStages: ['s1'] }, error: 'Stage not found' });
  });

  it('selecting and clearing a stage manage the question fields and refresh the dashboard', () => {
    const refreshAll = vi.spyOn(useDashboardStore.getState(), 'refreshAll').mockResolvedValue();
    useDashboardStore.setState({ refreshAll });
    const { selectStage, setCurrentQuestion, clearStage } = useCoursesStore.getState();
    setCurrentQuestion(question('q1', 'exact'));
    selectStage(stage, 2);
    expect(useCoursesStore.getState()).toMatchObject({ currentStage: stage, currentQuestionId: null, pendingStartQuestionIndex: 2 });
    selectStage(stage);
    expect(useCoursesStore.getState().pendingStartQuestionIndex).toBeNull();
    setCurrentQuestion(question('q7', 'exact'));
    expect(useCoursesStore.getState().currentQuestionId).toBe('q7');
    clearStage();
    expect(useCoursesStore.getState()).toMatchObject({ currentStage: null, currentQuestion: null, currentQuestionId: null });
    expect(refreshAll).toHaveBeenCalledTimes(1);
  });
});

describe('settings store', () => {
  const stored = {
    read_llm_config: { provider: 'openai', base_url: 'https://api.openai.com/v1', api_key: 'k', model: 'm' },
    read_free_browse_mode: true,
    read_catalog_base_url: 'https://c.example/x',
    read_skipped_app_version: '0.2.0',
    read_debug_server_config: { enable: true, port: 9999 },
  };

  it('loads the five settings', async () => {
    backend(stored);
    await useSettingsStore.getState().loadConfig();
    expect(useSettingsStore.getState()).toMatchObject({
      config: stored.read_llm_config,
      freeBrowseMode: true,
      catalogBaseUrl: 'https://c.example/x',
      skippedAppVersion: '0.2.0',
      debugServer: { enable: true, port: 9999 },
      loaded: true,
    });
  });

  it('falls back to every default, port 9870, and is loaded all the same when one read fails', async () => {
    useSettingsStore.setState({ freeBrowseMode: true, catalogBaseUrl: 'old' });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    backend({ ...stored, read_skipped_app_version: reject('config unreadable') });
    await useSettingsStore.getState().loadConfig();
    expect(useSettingsStore.getState()).toMatchObject({
      config: DEFAULT_LLM_CONFIG,
      freeBrowseMode: false,
      catalogBaseUrl: '',
      skippedAppVersion: '',
      debugServer: { enable: false, port: 9870 },
      loaded: true,
    });
  });

  it.each([
    ['saveConfig', 'write_llm_config', { ...DEFAULT_LLM_CONFIG, model: 'x' }, { config: { ...DEFAULT_LLM_CONFIG, model: 'x' } }, 'config'],
    ['setFreeBrowseMode', 'write_free_browse_mode', true, { mode: true }, 'freeBrowseMode'],
    ['setCatalogBaseUrl', 'write_catalog_base_url', 'https://n.example', { url: 'https://n.example' }, 'catalogBaseUrl'],
    ['setSkippedAppVersion', 'write_skipped_app_version', '0.3.0', { version: '0.3.0' }, 'skippedAppVersion'],
    ['setDebugServer', 'write_debug_server_config', { enable: true, port: 9871 }, { enable: true, port: 9871 }, 'debugServer'],
  ] as const)('%s writes through %s and stores the value only after the write succeeded', async (action, cmd, value, args, field) => {
    const setter = useSettingsStore.getState()[action] as (v: unknown) => Promise<void>;
    const before = useSettingsStore.getState()[field];

    backend({ [cmd]: reject('Failed to write config file: read-only') });
    await expect(setter(value)).rejects.toBe('Failed to write config file: read-only');
    expect(useSettingsStore.getState()[field]).toEqual(before);

    const pending = deferred<null>();
    backend({ [cmd]: () => pending.promise });
    const done = setter(value);
    expect(useSettingsStore.getState()[field]).toEqual(before);
    pending.resolve(null);
    await done;
    expect(calls().at(-1)).toEqual([cmd, args]);
    expect(useSettingsStore.getState()[field]).toEqual(value);
  });
});

describe('update store', () => {
  it('a failed check yields "no update" with empty versions; recheck returns it and resets the dismissal', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    backend({ check_for_app_update: reject('network unreachable') });
    await useUpdateStore.getState().check();
    expect(useUpdateStore.getState()).toMatchObject({
      result: { hasUpdate: false, currentVersion: '', latestVersion: '', manifest: null },
      checking: false,
    });
    useUpdateStore.getState().dismiss();
    const result = await useUpdateStore.getState().recheck();
    expect(result.currentVersion).toBe('');
    expect(useUpdateStore.getState()).toMatchObject({ dismissedThisSession: false, checking: false });
  });

  it('marks the check as running until the answer arrives', async () => {
    const pending = deferred<unknown>();
    backend({ check_for_app_update: () => pending.promise });
    const done = useUpdateStore.getState().check();
    expect(useUpdateStore.getState().checking).toBe(true);
    const answer = { hasUpdate: true, currentVersion: '0.1.3', latestVersion: '0.2.0', manifest: null };
    pending.resolve(answer);
    await done;
    expect(useUpdateStore.getState()).toMatchObject({ result: answer, checking: false });
  });
});

describe('catalog store', () => {
  const entry: CatalogEntry = {
    id: 'py-basics',
    title: 'Python 基础',
    description: '',
    version: '1.0.0',
    language: 'python',
    difficulty: 'easy',
    tags: [],
    releaseDate: '2025-01-01',
    questionCount: 3,
    moduleCount: 1,
    downloadSizeBytes: 1000,
    zipFile: 'py-basics.zip',
    sha256: 'abc',
  };

  beforeEach(() => {
    useCatalogStore.setState({ catalog: { courses: [entry], baseUrl: 'https://c.example/base' } });
    useDashboardStore.setState({ refreshAll: vi.fn().mockResolvedValue(undefined) });
  });

  it('loads the catalog, and keeps it when a reload fails', async () => {
    backend({ fetch_catalog: { courses: [], baseUrl: 'https://b' } });
    await useCatalogStore.getState().loadCatalog('https://b');
    expect(calls()[0]).toEqual(['fetch_catalog', { baseUrl: 'https://b' }]);
    backend({ fetch_catalog: reject('HTTP 404') });
    await useCatalogStore.getState().loadCatalog('https://b');
    expect(useCatalogStore.getState()).toMatchObject({ catalog: { baseUrl: 'https://b' }, error: 'HTTP 404', loading: false });
  });

  it('downloads with progress, imports, and announces the course', async () => {
    const download = deferred<string>();
    let channel!: Channel<unknown>;
    backend({
      download_course: (args: Record<string, unknown>) => {
        channel = args.onProgress as Channel<unknown>;
        return download.promise;
      },
      import_course: course('py-basics'),
      list_courses: [],
    });
    const done = useCatalogStore.getState().downloadAndImport(entry);
    expect(useCatalogStore.getState().downloads[entry.id]).toEqual({ status: 'downloading', downloaded: 0, total: 1000 });
    expect(calls()[0]).toEqual([
      'download_course',
      { url: 'https://c.example/base/py-basics.zip', expectedSha256: 'abc', filename: 'py-basics.zip', onProgress: channel },
    ]);
    channel.onmessage({ type: 'progress', downloaded: 400, total: 2000 });
    channel.onmessage({ type: 'done' });
    expect(useCatalogStore.getState().downloads[entry.id]).toEqual({ status: 'downloading', downloaded: 400, total: 2000 });

    download.resolve('/data/downloads/py-basics.zip');
    await done;
    expect(calls()).toContainEqual(['import_course', { zipPath: '/data/downloads/py-basics.zip' }]);
    expect(useDashboardStore.getState().refreshAll).toHaveBeenCalled();
    expect(useCatalogStore.getState().downloads).toEqual({});
    expect(toast.success).toHaveBeenCalledWith('「Python 基础」已导入', expect.anything());
    expect(toast.info).toHaveBeenCalledWith(
      'Python 课程已导入。如需运行，请到「环境管理」页面准备环境（首次约 1 分钟）。',
      expect.objectContaining({ duration: 8000 }),
    );
  });

  it('starts one download when pressed twice on the same entry', async () => {
    const download = deferred<string>();
    backend({ download_course: () => download.promise, import_course: course('x'), list_courses: [] });
    const first = useCatalogStore.getState().downloadAndImport(entry);
    await useCatalogStore.getState().downloadAndImport(entry);
    download.resolve('/p.zip');
    await first;
    expect(calls().filter((c) => c[0] === 'download_course')).toHaveLength(1);
  });

  it.each([
    ['the download', { download_course: reject('sha256 mismatch') }, 'sha256 mismatch'],
    [
      'the import',
      { download_course: '/p.zip', import_course: reject('bad manifest'), list_courses: [] },
      'Error: bad manifest',
    ],
  ])('a failure of %s marks the entry failed and shows the message', async (_w, table, message) => {
    backend(table);
    await useCatalogStore.getState().downloadAndImport(entry);
    expect(useCatalogStore.getState().downloads[entry.id]).toEqual({ status: 'failed', message });
    expect(toast.error).toHaveBeenCalledWith(`导入失败：${message}`, expect.objectContaining({ duration: 8000 }));
    expect(toast.success).not.toHaveBeenCalled();
  });

  it('refuses to download before a catalog with a base URL is loaded', async () => {
    useCatalogStore.setState({ catalog: null });
    backend({});
    await useCatalogStore.getState().downloadAndImport(entry);
    expect(toast.error).toHaveBeenCalledWith('课程目录尚未加载，无法下载', expect.anything());
    expect(calls()).toHaveLength(0);
    expect(useCatalogStore.getState().downloads).toEqual({});
  });

  it('announces a non-Python course without the environment hint', async () => {
    backend({ download_course: '/p.zip', import_course: course('c'), list_courses: [] });
    await useCatalogStore.getState().downloadAndImport({ ...entry, language: 'c' });
    expect(toast.success).toHaveBeenCalled();
    expect(toast.info).not.toHaveBeenCalled();
  });
});
