import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appUnderTest, fakeCalls, rail, screenshot } from './support';

const app = appUnderTest();
const withApp = app.withApp;

const VIEW_KEY = 'calivorn-self-teaching:app-view:v1';
const THEME_KEY = 'calivorn-self-teaching:theme';

const callsOf = async (page: Page, cmd: string) => (await fakeCalls(page)).filter((c) => c.cmd === cmd);
const toast = (page: Page, text: string) => page.locator('[data-sonner-toast]', { hasText: text });
const setAnswer = (page: Page, cmd: string, answer: unknown) =>
  page.evaluate(([c, a]) => ((window as never as { __fake: { responses: Record<string, unknown> } }).__fake.responses[c as string] = a), [cmd, answer]);
/** Lets the calls held at the fake back end's gate of that name go on. */
const openGate = (page: Page, name: string) => page.evaluate((n) => (window as never as { __fake: { open: (n: string) => void } }).__fake.open(n), name);

const DAY = 86_400_000;
const utcDate = (msAgo = 0) => new Date(Date.now() - msAgo).toISOString().slice(0, 10);

const COURSE = {
  id: 'c1',
  title: '线性代数',
  description: '向量、矩阵与线性方程组。',
  version: '1.2.0',
  author: '李老师',
  createdAt: '2025-09-01T00:00:00Z',
  language: 'matlab',
  modules: [
    {
      id: 'm1',
      title: '向量',
      stages: [
        { id: 's1', title: '向量入门', type: 'lecture', questions: [{ id: 'q1' }] },
        { id: 's2', title: '点积', type: 'quiz', questions: [{ id: 'q2' }, { id: 'q3' }] },
      ],
    },
    { id: 'm2', title: '矩阵', stages: [{ id: 's3', title: '矩阵乘法', type: 'code', questions: [{ id: 'q4' }] }] },
  ],
};
const PROGRESS = {
  completedStages: ['s1'],
  completedQuestions: ['q1'],
  currentStageId: 's2',
  lastAccessedAt: new Date(Date.now() - 2 * DAY).toISOString(),
  stats: { completedStages: 1, totalStages: 3 },
};

const DASHBOARD = {
  get_learning_activity_summary: {
    totalAttempts: 40,
    totalCorrect: 30,
    currentStreakDays: 3,
    totalStagesCompleted: 5,
    totalTimeSpentSeconds: 5400,
  },
  get_recent_activity: [
    {
      id: 'r1',
      kind: 'attempt_correct',
      timestamp: new Date(Date.now() - 5 * 60_000).toISOString(),
      courseId: 'c1',
      courseTitle: '线性代数',
      moduleTitle: '向量',
      stageTitle: '点积',
      stageId: 's2',
      questionId: 'q3',
    },
    { id: 'r2', kind: 'mystery_kind', timestamp: new Date(Date.now() - 3 * DAY).toISOString(), courseId: 'c1', courseTitle: '线性代数', stageId: 'gone' },
  ],
  get_course_progress_summary: [
    { courseId: 'c1', title: '线性代数', author: '李老师', createdAt: '2025-09-01', importedAt: '2026-01-01', lastAccessedAt: PROGRESS.lastAccessedAt, completedStages: 1, totalStages: 3 },
    { courseId: 'c2', title: '信号处理', author: '王老师', createdAt: '2025-10-01', importedAt: '2026-02-01', lastAccessedAt: null, completedStages: 4, totalStages: 4 },
  ],
  get_daily_activity: [
    { date: utcDate(), questionAttempts: 4, stagesCompleted: 1, timeSpentSeconds: 600 },
    { date: utcDate(40 * DAY), questionAttempts: 20, stagesCompleted: 0, timeSpentSeconds: 60 },
  ],
  list_courses: [{ id: 'c1', title: '线性代数', version: '1.2.0', author: '李老师' }],
  get_course: COURSE,
  get_progress: PROGRESS,
};

describe('learning dashboard', () => {
  it('shows the figures, this week\'s attempts, the heat map in the back end\'s days and the lists', async () => {
    for (const theme of ['light', 'dark']) {
      await withApp({ scenario: { responses: DASHBOARD }, storage: { [THEME_KEY]: theme } }, async (page) => {
        const stat = (label: string) => page.locator(`[data-stat="${label}"] [data-stat-value]`);
        await stat('连续学习').waitFor();
        expect(await stat('连续学习').textContent()).toBe('3 天');
        expect(await stat('本周答题').textContent()).toBe('4 题');
        expect(await stat('正确率').textContent()).toBe('75%');
        expect(await stat('已完成阶段').textContent()).toBe('5 个');
        expect(await stat('学习时长').textContent()).toBe('1 小时 30 分钟');

        const today = page.locator(`[data-date="${utcDate()}"]`);
        expect(await today.getAttribute('aria-label')).toBe(`${utcDate()}: 4 次答题`);
        expect(await today.getAttribute('data-level')).toBe('1');
        expect(await page.locator(`[data-date="${utcDate(40 * DAY)}"]`).getAttribute('data-level')).toBe('5');
        expect(await page.locator(`[data-date="${utcDate(41 * DAY)}"]`).getAttribute('aria-label')).toBe(`${utcDate(41 * DAY)}: 无 次答题`);
        await page.getByLabel('统计维度').selectOption({ label: '学习时长' });
        expect(await today.getAttribute('aria-label')).toBe(`${utcDate()}: 10 分钟`);
        expect(await today.getAttribute('data-level')).toBe('5');
        await page.getByLabel('时间范围').selectOption({ label: '近 3 个月' });
        expect(await page.locator('[data-date]').count()).toBeLessThan(100);

        expect(await page.getByText('答对 「线性代数」 › 向量 › 点积').isVisible()).toBe(true);
        expect(await page.getByText('5 分钟前').isVisible()).toBe(true);
        expect(await page.getByText('mystery_kind 「线性代数」').isVisible()).toBe(true);
        expect(await page.locator('[data-course-row]').allTextContents()).toEqual(['线性代数33%', '信号处理100%']);
        await screenshot(page, `dashboard-${theme}`);
      });
    }
  });

  it('reloads once, 800 ms after a burst of "activity-updated" events', async () => {
    await withApp({ scenario: { responses: DASHBOARD } }, async (page) => {
      await page.locator('[data-stat-value]').first().waitFor();
      const before = (await callsOf(page, 'get_learning_activity_summary')).length;
      // The page's own clock times the reload from the last event, however busy the machine is.
      const times = () => page.evaluate(() => (window as never as { __reloads: { last: number; loads: number[] } }).__reloads);
      await page.evaluate(async () => {
        type Fake = { emit: (e: string) => void; responses: Record<string, unknown> };
        const fake = (window as never as { __fake: Fake }).__fake;
        const reloads = { last: NaN, loads: [] as number[] };
        (window as never as { __reloads: typeof reloads }).__reloads = reloads;
        const summary = fake.responses.get_learning_activity_summary;
        fake.responses.get_learning_activity_summary = {
          __call: () => {
            reloads.loads.push(performance.now());
            return summary;
          },
        };
        for (let i = 0; i < 5; i++) {
          fake.emit('activity-updated');
          reloads.last = performance.now();
          await new Promise((r) => setTimeout(r, 100));
        }
      });
      await expect.poll(async () => (await times()).loads.length).toBe(1);
      const { last, loads } = await times();
      expect(loads[0] - last).toBeGreaterThanOrEqual(800);
      await page.waitForTimeout(900);
      expect((await callsOf(page, 'get_learning_activity_summary')).length).toBe(before + 1);
      expect((await times()).loads).toHaveLength(1);
    });
  });

  it('shows a failed load and malformed answers in their banners, and retries', async () => {
    const responses = {
      ...DASHBOARD,
      get_recent_activity: { __error: 'database is locked' },
      get_daily_activity: null,
      list_courses: { unexpected: true },
    };
    await withApp({ scenario: { responses } }, async (page) => {
      const activity = page.getByRole('alert').filter({ hasText: '活动数据加载失败' });
      await activity.waitFor();
      expect(await page.locator('[data-stat="正确率"] [data-stat-value]').textContent()).toBe('--');
      const courses = page.getByRole('alert').filter({ hasText: '课程数据加载失败：命令 list_courses 返回的数据格式不正确' });
      await courses.waitFor();
      await setAnswer(page, 'get_recent_activity', DASHBOARD.get_recent_activity);
      await activity.getByRole('button', { name: '重试' }).click();
      await page.getByText('活动数据加载失败：命令 get_daily_activity 返回的数据格式不正确').waitFor();
      await setAnswer(page, 'get_daily_activity', DASHBOARD.get_daily_activity);
      await activity.getByRole('button', { name: '重试' }).click();
      await page.locator('[data-stat="正确率"] [data-stat-value]', { hasText: '75%' }).waitFor();
      expect(await page.getByText('活动数据加载失败').count()).toBe(0);
      await setAnswer(page, 'list_courses', DASHBOARD.list_courses);
      await courses.getByRole('button', { name: '重试' }).click();
      await courses.waitFor({ state: 'detached' });
    });
  });

  it('opens the stage of an activity item, and the course page when that stage is gone', async () => {
    await withApp({ scenario: { responses: DASHBOARD } }, async (page) => {
      await page.getByText('mystery_kind 「线性代数」').click();
      await page.getByText('课程结构').waitFor();
      expect(await page.locator('main h1').textContent()).toBe('线性代数');
      await page.locator('main').getByRole('button', { name: '返回' }).first().click();
      await page.getByText('答对 「线性代数」 › 向量 › 点积').click();
      await page.getByText('学习仪表盘').waitFor({ state: 'detached' });
      expect(await page.getByText('课程结构').count()).toBe(0);
      expect(await page.locator('header[data-drag-region]').getByText('线性代数').count()).toBe(1);
    });
  });
});

describe('course library', () => {
  const RUBRIC_COURSE = {
    ...COURSE,
    id: 'c9',
    title: '写作',
    modules: [
      {
        id: 'm',
        title: 'm',
        stages: [
          { id: 's', title: 's', type: 'quiz', questions: [1, 2, 3].map((i) => ({ id: `q${i}`, validation: { validationType: 'rubric' } })) },
        ],
      },
    ],
  };

  it('imports a package through the file dialog and warns about rubric questions', async () => {
    const responses = { ...DASHBOARD, 'plugin:dialog|open': '/home/u/写作.zip', import_course: RUBRIC_COURSE };
    await withApp({ scenario: { responses } }, async (page) => {
      await page.getByRole('button', { name: '导入' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByText('选择一个 .zip 格式的课程包文件进行导入。').waitFor();
      await screenshot(page, 'import-dialog-light');
      await dialog.getByRole('button', { name: '选择文件' }).click();
      await dialog.waitFor({ state: 'detached' });
      await toast(page, '课程「写作」包含 3 道 LLM 判分题（简答评分）').waitFor();
      const [open] = await callsOf(page, 'plugin:dialog|open');
      expect(open.args).toEqual({ options: { multiple: false, directory: false, filters: [{ name: '课程包', extensions: ['zip'] }] } });
      expect((await callsOf(page, 'import_course'))[0].args).toEqual({ zipPath: '/home/u/写作.zip' });
    });
  });

  it('keeps the dialog open and shows the reason when the import fails; cancelling the file dialog does nothing', async () => {
    const responses = {
      ...DASHBOARD,
      'plugin:dialog|open': null,
      import_course: { __steps: [{ gate: 'import' }], __error: 'Invalid course package: manifest.json missing' },
    };
    await withApp({ scenario: { responses } }, async (page) => {
      await page.getByRole('button', { name: '导入' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('button', { name: '选择文件' }).click();
      await page.waitForTimeout(200);
      expect(await callsOf(page, 'import_course')).toEqual([]);
      await setAnswer(page, 'plugin:dialog|open', '/tmp/bad.zip');
      await dialog.getByRole('button', { name: '选择文件' }).click();
      await dialog.getByRole('button', { name: '导入中...' }).waitFor();
      await openGate(page, 'import');
      await toast(page, '导入失败：Error: Invalid course package: manifest.json missing').waitFor();
      expect(await dialog.getByRole('button', { name: '选择文件' }).isEnabled()).toBe(true);
      await dialog.getByRole('button', { name: '取消' }).click();
      await dialog.waitFor({ state: 'detached' });
    });
  });

  it('deletes a course from the list after confirmation and reloads the dashboard', async () => {
    await withApp({ scenario: { responses: { ...DASHBOARD, delete_course: null } } }, async (page) => {
      const row = page.locator('[data-course-row="c2"]');
      await row.hover();
      await row.getByRole('button', { name: '删除课程' }).click();
      const confirm = page.getByRole('alertdialog');
      await confirm.getByText('确定要删除课程「信号处理」吗？此操作不可撤销。').waitFor();
      const loads = (await callsOf(page, 'get_course_progress_summary')).length;
      await confirm.getByRole('button', { name: '确定' }).click();
      await expect.poll(async () => (await callsOf(page, 'get_course_progress_summary')).length).toBe(loads + 1);
      expect((await callsOf(page, 'delete_course'))[0].args).toEqual({ courseId: 'c2' });
      expect(await callsOf(page, 'get_course')).toEqual([]);
    });
  });

  it('shows the course page with its outline and facts, and deleting the current course returns to the dashboard', async () => {
    const responses = { ...DASHBOARD, get_recent_activity: [], delete_course: null };
    for (const theme of ['light', 'dark']) {
      await withApp({ scenario: { responses }, storage: { [THEME_KEY]: theme } }, async (page) => {
        // The stage with no question at the continue target is opened from the outline instead.
        await page.evaluate(() => {
          const fake = (window as never as { __fake: { responses: Record<string, { modules: { stages: { questions: unknown[] }[] }[] }> } }).__fake;
          fake.responses.get_course.modules[0].stages[1].questions = [];
        });
        await page.locator('[data-course-row="c1"]').click();
        await page.getByText('课程结构').waitFor();
        const fact = async (label: string) => page.locator(`[data-fact="${label}"] [data-fact-value]`).textContent();
        expect(await fact('创建人')).toBe('李老师');
        expect(await fact('版本')).toBe('1.2.0');
        expect(await fact('进度')).toBe('1/3 阶段');
        expect(await fact('最近学习')).toBe('2 天前');
        expect(await fact('当前位置')).toBe('已记录');
        expect(await page.getByText('33% 完成').isVisible()).toBe(true);
        expect(await page.getByText('MATLAB', { exact: true }).isVisible()).toBe(true);
        expect(await page.locator('[data-stage]').evaluateAll((els) => els.map((e) => e.getAttribute('data-mark')))).toEqual([
          'done',
          'current',
          'idle',
        ]);
        await screenshot(page, `course-page-${theme}`);

        await page.locator('main').getByRole('button', { name: '删除课程' }).click({ force: true });
        await page.getByRole('alertdialog').getByRole('button', { name: '确定' }).click();
        await page.getByRole('heading', { name: '学习仪表盘' }).waitFor();
        expect((await callsOf(page, 'list_courses')).length).toBeGreaterThanOrEqual(2);
      });
    }
  });
});

const entries = Array.from({ length: 25 }, (_, i) => ({
  id: `e${i}`,
  title: i === 3 ? '矩阵分析' : `课程 ${String(i).padStart(2, '0')}`,
  description: i === 7 ? '包含矩阵运算' : '入门课程',
  version: '1.0.0',
  language: ['python', 'matlab', 'c', 'julia'][i % 4],
  difficulty: ['初阶', '中阶', '进阶', '专家'][i % 4],
  tags: i % 5 === 0 ? ['线性代数'] : ['编程'],
  releaseDate: '2026-01-15',
  questionCount: 12,
  moduleCount: 3,
  downloadSizeBytes: 1_024_000,
  zipFile: `e${i}.zip`,
  sha256: `sha-${i}`,
}));
const CATALOG = { courses: entries, baseUrl: 'https://courses.example.invalid/c' };
const SEARCH_DEBOUNCE_MS = 250;

describe('catalog', () => {
  it('counts, filters with a debounced search, pages and groups its entries', async () => {
    for (const theme of ['light', 'dark']) {
      const responses = { ...DASHBOARD, fetch_catalog: CATALOG };
      await withApp({ scenario: { responses }, storage: { [VIEW_KEY]: 'catalog', [THEME_KEY]: theme } }, async (page) => {
        const count = page.locator('[data-catalog-count]');
        await count.getByText('共 25 门课程').waitFor();
        expect((await callsOf(page, 'fetch_catalog'))[0].args).toEqual({ baseUrl: 'https://courses.example.invalid/calivorn/quorvel-courses' });
        const pager = page.getByRole('navigation', { name: '分页' });
        expect(await pager.getByRole('button').allTextContents()).toEqual(['', '1', '2', '3', '']);
        expect(await page.locator('[data-group]').evaluateAll((els) => els.map((e) => e.getAttribute('data-group')))).toEqual([
          'Python',
          'MATLAB',
          'C',
          '其他语言',
        ]);
        expect(await page.getByRole('group', { name: '难度' }).getByRole('button').allTextContents()).toEqual([
          '初阶 7',
          '中阶 6',
          '进阶 6',
          '专家 6',
        ]);
        await screenshot(page, `catalog-${theme}`);

        await pager.getByRole('button', { name: '3' }).click();
        expect(await page.locator('[data-entry]').count()).toBe(5);
        // The count changes no sooner than the search's debounce delay after the input, by the page's own clock.
        await count.evaluate((el) => {
          let typed = NaN;
          el.ownerDocument.addEventListener('input', () => (typed = performance.now()), { capture: true });
          (window as never as { __countChange: Promise<number> }).__countChange = new Promise((resolve) => {
            const observer = new MutationObserver(() => {
              observer.disconnect();
              resolve(performance.now() - typed);
            });
            observer.observe(el, { subtree: true, childList: true, characterData: true });
          });
        });
        await page.getByLabel('搜索课程').fill('矩阵');
        await count.getByText('命中 2 / 共 25 门课程').waitFor();
        expect(await page.evaluate(() => (window as never as { __countChange: Promise<number> }).__countChange)).toBeGreaterThanOrEqual(SEARCH_DEBOUNCE_MS);
        expect(await pager.getByRole('button', { name: '1' }).getAttribute('aria-current')).toBe('page');

        await page.getByRole('button', { name: '清除筛选' }).click();
        await page.getByRole('group', { name: '语言' }).getByRole('button', { name: 'julia 6' }).click();
        await count.getByText('命中 6 / 共 25 门课程').waitFor();
        expect(await page.locator('[data-entry] .truncate[title]').first().textContent()).toBe('矩阵分析');
        const card = page.locator('[data-entry="e3"]');
        expect(await card.getByTitle('难度：专家').locator('[data-dot="filled"]').count()).toBe(0);
        await card.getByRole('button', { name: '展开课程详情' }).click();
        expect(await card.getByText('入门课程').isVisible()).toBe(true);
        await page.getByLabel('搜索课程').fill('没有这门课');
        await page.getByText('未找到匹配的课程，试试调整搜索或筛选条件。').waitFor();
        expect(await pager.count()).toBe(0);
      });
    }
  });

  it('downloads with progress over its channel, imports, and marks the course installed', async () => {
    const imported = { ...COURSE, id: 'e0', title: '课程 00', modules: [] };
    const responses = {
      ...DASHBOARD,
      fetch_catalog: CATALOG,
      list_courses: [],
      download_course: {
        __steps: [{ channel: 'onProgress', message: { type: 'progress', downloaded: 512_000, total: 1_024_000 } }, { gate: 'download' }],
        __answer: '/home/u/.quorvel/downloads/e0.zip',
      },
      import_course: { __steps: [{ gate: 'import' }], __answer: imported },
    };
    await withApp({ scenario: { responses }, storage: { [VIEW_KEY]: 'catalog' } }, async (page) => {
      const card = page.locator('[data-entry="e0"]');
      await card.waitFor();
      await setAnswer(page, 'list_courses', [{ id: 'e0', title: '课程 00', version: '0.9.0', author: '' }]);
      await card.getByRole('button', { name: '下载并导入' }).click();
      await card.getByText('50% · 500 KB').waitFor();
      await screenshot(page, 'catalog-downloading-light');
      await openGate(page, 'download');
      await card.getByRole('button', { name: '导入中...' }).waitFor();
      await openGate(page, 'import');
      await card.getByText('已安装 v0.9.0').waitFor();
      await toast(page, '「课程 00」已导入').waitFor();
      await toast(page, 'Python 课程已导入。如需运行，请到「环境管理」页面准备环境（首次约 1 分钟）。').waitFor();
      const [download] = await callsOf(page, 'download_course');
      expect(download.args).toMatchObject({
        url: 'https://courses.example.invalid/c/e0.zip',
        expectedSha256: 'sha-0',
        filename: 'e0.zip',
      });
      expect(String(download.args.onProgress)).toMatch(/^__CHANNEL__:\d+$/);
      expect((await callsOf(page, 'import_course'))[0].args).toEqual({ zipPath: '/home/u/.quorvel/downloads/e0.zip' });
    });
  });

  it('marks a failed download for a retry and shows the failed catalog load with its message', async () => {
    const responses = {
      ...DASHBOARD,
      list_courses: [],
      fetch_catalog: { __error: 'HTTP 503 fetching catalog.json' },
      download_course: { __error: 'SHA-256 mismatch for e1.zip' },
    };
    await withApp({ scenario: { responses }, storage: { [VIEW_KEY]: 'catalog' } }, async (page) => {
      await page.getByText('HTTP 503 fetching catalog.json').waitFor();
      await setAnswer(page, 'fetch_catalog', CATALOG);
      await page.getByRole('button', { name: '重试' }).click();
      const card = page.locator('[data-entry="e1"]');
      await card.getByRole('button', { name: '下载并导入' }).click();
      await card.getByRole('button', { name: '下载失败 · 重试' }).waitFor();
      await toast(page, '导入失败：SHA-256 mismatch for e1.zip').waitFor();
    });
  });
});

describe('settings', () => {
  const open = async (page: Page, section: string) => {
    await rail(page).getByRole('button', { name: '设置', exact: true }).click();
    await page.getByRole('navigation', { name: '设置导航' }).getByRole('button', { name: section }).click();
  };

  it('saves the LLM service from a preset and tests unsaved edits', async () => {
    const responses = { ...DASHBOARD, write_llm_config: null, test_llm_connection: { __error: 'HTTP 401' } };
    for (const theme of ['light', 'dark']) {
      await withApp({ scenario: { responses }, storage: { [THEME_KEY]: theme } }, async (page) => {
        await open(page, 'AI 服务');
        await page.getByLabel('服务提供商').selectOption('openai');
        expect(await page.getByLabel('Base URL').inputValue()).toBe('https://api.openai.com/v1');
        expect(await page.getByLabel('Model').inputValue()).toBe('gpt-4o');
        await page.getByLabel('API Key').fill('sk-test');
        await page.getByLabel('服务提供商').selectOption('custom');
        expect(await page.getByLabel('Base URL').inputValue()).toBe('https://api.openai.com/v1');
        await page.getByRole('button', { name: '测试连接' }).click();
        await page.getByText('连接失败').waitFor();
        expect((await callsOf(page, 'test_llm_connection'))[0].args).toEqual({
          config: { provider: 'custom', base_url: 'https://api.openai.com/v1', api_key: 'sk-test', model: 'gpt-4o' },
        });
        await page.getByLabel('Base URL').fill('');
        expect(await page.getByRole('button', { name: '测试连接' }).isDisabled()).toBe(true);
        await page.getByLabel('Base URL').fill('http://localhost:8000/v1');
        await page.getByRole('button', { name: '保存', exact: true }).click();
        await toast(page, 'LLM 配置已保存').waitFor();
        expect(await toast(page, 'LLM 配置已保存').getByRole('button', { name: '复制' }).count()).toBe(0);
        expect((await callsOf(page, 'write_llm_config'))[0].args.config).toMatchObject({ provider: 'custom', base_url: 'http://localhost:8000/v1' });
        await screenshot(page, `settings-ai-${theme}`);
      });
    }
  });

  it('checks the port before saving the automation server, and trims the catalog address', async () => {
    const responses = { ...DASHBOARD, write_debug_server_config: null, write_catalog_base_url: null };
    await withApp({ scenario: { responses } }, async (page) => {
      await open(page, '调试');
      const port = page.getByLabel('端口');
      for (const bad of ['', '80', '65536']) {
        await port.fill(bad);
        await page.getByRole('button', { name: '保存', exact: true }).click();
      }
      await expect.poll(async () => toast(page, '端口必须在 1024–65535 之间').count()).toBeGreaterThan(0);
      expect(await callsOf(page, 'write_debug_server_config')).toEqual([]);
      await page.getByLabel('启用调试服务器').check();
      expect(await page.getByText('已启用').isVisible()).toBe(true);
      await port.fill('9871');
      await page.getByRole('button', { name: '保存', exact: true }).click();
      await toast(page, '调试配置已保存').waitFor();
      expect((await callsOf(page, 'write_debug_server_config'))[0].args).toEqual({ enable: true, port: 9871 });

      await page.getByRole('navigation', { name: '设置导航' }).getByRole('button', { name: '课程目录' }).click();
      await page.getByLabel('Catalog Base URL').fill('  https://oss.example.org/courses  ');
      await page.getByRole('button', { name: '保存', exact: true }).click();
      await toast(page, '课程目录地址已保存').waitFor();
      expect((await callsOf(page, 'write_catalog_base_url'))[0].args).toEqual({ url: 'https://oss.example.org/courses' });
    });
  });

  it('generates the authoring skill and shows its path', async () => {
    const responses = {
      ...DASHBOARD,
      get_course_skill_status: { exists: false, path: '' },
      generate_course_skill: '/home/u/.quorvel/skills/calivorn-course-authoring',
    };
    await withApp({ scenario: { responses } }, async (page) => {
      await open(page, '技能');
      await setAnswer(page, 'get_course_skill_status', { exists: true, path: '/home/u/.quorvel/skills/calivorn-course-authoring' });
      await page.getByRole('button', { name: '生成技能' }).click();
      await toast(page, '技能已生成：/home/u/.quorvel/skills/calivorn-course-authoring').waitFor();
      await page.getByRole('button', { name: '重新生成' }).waitFor();
      expect(await page.getByLabel('技能路径').inputValue()).toBe('/home/u/.quorvel/skills/calivorn-course-authoring');
    });
  });
});

describe('runtime environments', () => {
  const STATUSES = [
    { courseId: 'c1', courseTitle: '数据分析', uvAvailable: true, venvExists: true, usesDefault: true, uvLockExists: false, pythonVersion: '3.12.1', sizeBytes: 0, syncOnImport: true, venvPath: '/home/u/shared' },
    { courseId: 'c2', courseTitle: '机器学习', uvAvailable: true, venvExists: true, usesDefault: false, uvLockExists: false, pythonVersion: '3.11.4', sizeBytes: 52_428_800, syncOnImport: false, venvPath: '/home/u/c2/.venv' },
  ];
  const SHARED = { exists: true, uvAvailable: true, pythonVersion: '3.12.1', sizeBytes: 104_857_600, packages: [{ name: 'numpy', version: '2.1.0' }, { name: 'matplotlib', version: '3.9.0' }], venvPath: '/home/u/shared' };

  it('shows course environments, rebuilds one and lists its packages once', async () => {
    const responses = {
      ...DASHBOARD,
      list_python_env_statuses: STATUSES,
      get_shared_venv_status: SHARED,
      rebuild_python_env: { __steps: [{ gate: 'rebuild' }], __answer: null },
      list_python_env_packages: [{ name: 'torch', version: '2.4.0' }, { name: 'numpy', version: '2.1.0' }],
      verify_shared_venv: { healthy: false, issues: ['缺少 scipy'], importErrors: ['ModuleNotFoundError: scipy'] },
    };
    for (const theme of ['light', 'dark']) {
      await withApp({ scenario: { responses }, storage: { [VIEW_KEY]: 'venv', [THEME_KEY]: theme } }, async (page) => {
        const c1 = page.locator('[data-card="c1"]');
        const c2 = page.locator('[data-card="c2"]');
        await c2.waitFor();
        expect(await c1.locator('[data-env-state]').textContent()).toBe('已就绪');
        expect(await c2.locator('[data-env-state]').textContent()).toBe('可能未同步');
        expect(await c1.getByRole('button', { name: '重建环境' }).isDisabled()).toBe(true);
        expect(await c2.getByText('3.11.4 · 50.0 MB · 导入时不自动同步').isVisible()).toBe(true);
        const shared = page.locator('[data-card="shared"]');
        expect(await shared.locator('td.font-mono:first-child').allTextContents()).toEqual(['matplotlib', 'numpy']);

        await c2.getByRole('button', { name: /已安装包/ }).click();
        await c2.getByText('共 2 个包').waitFor();
        await c2.getByRole('button', { name: /已安装包/ }).click();
        await c2.getByRole('button', { name: /已安装包/ }).click();
        expect((await callsOf(page, 'list_python_env_packages')).length).toBe(1);
        await screenshot(page, `environments-${theme}`);

        const statusLoads = (await callsOf(page, 'list_python_env_statuses')).length;
        await c2.getByRole('button', { name: '重建环境' }).click();
        await c2.getByRole('button', { name: '重建中…' }).waitFor();
        await openGate(page, 'rebuild');
        await c2.getByRole('button', { name: '重建环境' }).waitFor();
        expect((await callsOf(page, 'rebuild_python_env'))[0].args).toEqual({ courseId: 'c2' });
        expect((await callsOf(page, 'list_python_env_statuses')).length).toBe(statusLoads + 1);
        await c2.getByRole('button', { name: /已安装包/ }).click();
        await c2.getByRole('button', { name: /已安装包/ }).click();
        await c2.getByText('共 2 个包').waitFor();
        expect((await callsOf(page, 'list_python_env_packages')).length).toBe(2);

        await shared.getByRole('button', { name: '检查环境' }).click();
        await toast(page, '环境检查未通过：缺少 scipy').waitFor();
        await shared.getByRole('button', { name: '重建共享环境' }).waitFor();
        expect(await shared.getByText('ModuleNotFoundError: scipy').isVisible()).toBe(true);
      });
    }
  });

  it('installs uv and a tool with progress from their channels', async () => {
    const responses = {
      ...DASHBOARD,
      list_python_env_statuses: [{ ...STATUSES[1], uvAvailable: false }],
      get_shared_venv_status: { ...SHARED, uvAvailable: false },
      ensure_uv_installed: {
        __steps: [{ channel: 'onProgress', message: { type: 'progress', downloaded: 3_145_728, total: 6_291_456 } }, { gate: 'uv' }],
        __answer: null,
      },
      rebuild_shared_venv: null,
      get_cjit_status: { installed: false, version: null, path: null },
      ensure_cjit_installed: {
        __steps: [{ channel: 'onProgress', message: { type: 'progress', downloaded: 2048 } }, { gate: 'cjit' }],
        __answer: null,
      },
    };
    await withApp({ scenario: { responses }, storage: { [VIEW_KEY]: 'venv' } }, async (page) => {
      const shared = page.locator('[data-card="shared"]');
      expect(await page.locator('[data-card="c2"] [data-env-state]').textContent()).toBe('uv 未安装');
      await shared.getByRole('button', { name: '安装 uv' }).click();
      await shared.getByText('下载 uv 中… 50% · 3.0 MB').waitFor();
      await setAnswer(page, 'get_shared_venv_status', SHARED);
      await openGate(page, 'uv');
      await shared.getByRole('button', { name: '检查环境' }).waitFor();
      expect(await callsOf(page, 'rebuild_shared_venv')).toHaveLength(1);

      await page.getByRole('navigation', { name: '运行环境与工具导航' }).getByRole('button', { name: 'C 语言（CJIT）' }).click();
      const cjit = page.locator('[data-card="cjit"]');
      await cjit.getByText('基于 TCC（Tiny C Compiler），用于编译执行 C 语言作业代码').waitFor();
      await setAnswer(page, 'get_cjit_status', { installed: true, version: '0.4.2', path: '/home/u/.quorvel/bin/cjit' });
      await cjit.getByRole('button', { name: '安装 C 运行时' }).click();
      await cjit.getByText('下载中…').waitFor();
      expect(await cjit.locator('.bg-primary').count()).toBe(0);
      await openGate(page, 'cjit');
      await cjit.getByText('运行时就绪').waitFor();
      expect(await cjit.getByText('CJIT v0.4.2 · 基于 TCC 编译器').isVisible()).toBe(true);
    });
  });
});

describe('authoring guides', () => {
  it('lists the guides with their outlines and copies the Markdown source', async () => {
    for (const theme of ['light', 'dark']) {
      await withApp({ scenario: { responses: DASHBOARD }, storage: { [VIEW_KEY]: 'authoring', [THEME_KEY]: theme } }, async (page) => {
        await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.url() });
        const nav = page.getByRole('navigation', { name: '课程制作说明目录' });
        await nav.getByRole('button', { name: /概览/ }).waitFor();
        expect(await page.getByText('章节 01 · 概览').isVisible()).toBe(true);
        await page.locator('[data-markdown] table').first().waitFor();
        const outline = (id: string) => nav.locator(`[data-outline="${id}"] li`).evaluateAll((els) => els.map((e) => e.getAttribute('title')));
        expect(await outline('environment')).toContain('2. 应用配置（~/.quorvel/config.json）');
        expect(await outline('generation')).toEqual(['工作流', '生成后立即验证（关键）', '给 agent 的提示词模板']);
        await nav.getByRole('button', { name: /验证/ }).click();
        await page.getByText('章节 04 · 验证').waitFor();
        await page.getByRole('button', { name: '复制 Markdown' }).click();
        await page.getByRole('button', { name: '已复制' }).waitFor();
        await toast(page, '已复制「验证」Markdown').waitFor();
        const copied = await page.evaluate(() => navigator.clipboard.readText());
        expect(copied.startsWith('# 验证\r\n')).toBe(true);
        await screenshot(page, `authoring-${theme}`);
      });
    }
  });
});

describe('update dialog', () => {
  const update = (downloadUrl: string) => ({
    hasUpdate: true,
    currentVersion: '0.1.3',
    latestVersion: '0.2.0',
    manifest: {
      version: '0.2.0',
      releaseDate: '2026-03-01',
      downloadUrl,
      sizeBytes: 52_428_800,
      sha256: '',
      minRequiredVersion: null,
      notes: '修复判题\n\n   \n新增目录',
    },
  });
  const base = {
    ...DASHBOARD,
    'plugin:opener|open_url': null,
    write_skipped_app_version: null,
    cmd_get_app_info: { name: 'Quorvel', version: '0.1.3', description: 'AI-powered self-teaching desktop app' },
  };

  it('shows the release, opens the download in the browser, and comes back on a manual check until skipped', async () => {
    for (const theme of ['light', 'dark']) {
      const responses = { ...base, check_for_app_update: update('https://dl.example.org/quorvel-0.2.0.exe') };
      await withApp({ scenario: { responses }, storage: { [THEME_KEY]: theme } }, async (page) => {
        const dialog = page.getByRole('dialog');
        await dialog.getByText('发现新版本').waitFor();
        expect(await dialog.getByText('（当前 v0.1.3）').isVisible()).toBe(true);
        expect(await dialog.getByText('发布日期：2026-03-01 · 约 50.0 MB').isVisible()).toBe(true);
        expect(await dialog.locator('li').allTextContents()).toEqual(['修复判题', '新增目录']);
        await screenshot(page, `update-dialog-${theme}`);
        await dialog.getByRole('button', { name: '立即下载' }).click();
        await expect.poll(async () => (await callsOf(page, 'plugin:opener|open_url')).map((c) => c.args)).toEqual([
          { url: 'https://dl.example.org/quorvel-0.2.0.exe' },
        ]);
        expect(await dialog.isVisible()).toBe(true);
        await dialog.getByRole('button', { name: '下次再说' }).click();
        await dialog.waitFor({ state: 'detached' });

        await rail(page).getByRole('button', { name: '设置', exact: true }).click();
        await page.getByRole('navigation', { name: '设置导航' }).getByRole('button', { name: '关于' }).click();
        await page.getByText('v0.1.3', { exact: true }).waitFor();
        await page.getByRole('button', { name: '检查更新' }).click();
        await dialog.getByText('发现新版本').waitFor();
        await dialog.getByRole('button', { name: '跳过此版本' }).click();
        await dialog.waitFor({ state: 'detached' });
        expect((await callsOf(page, 'write_skipped_app_version'))[0].args).toEqual({ version: '0.2.0' });
        await page.getByRole('button', { name: '检查更新' }).click();
        await page.waitForTimeout(300);
        expect(await dialog.count()).toBe(0);
        expect(await page.locator('[data-update-message]').count()).toBe(0);

        await setAnswer(page, 'check_for_app_update', { hasUpdate: false, currentVersion: '0.1.3', latestVersion: '0.1.3', manifest: null });
        await page.getByRole('button', { name: '检查更新' }).click();
        await page.getByText('已是最新版本（v0.1.3）。').waitFor();
        await setAnswer(page, 'check_for_app_update', { __error: 'network unreachable' });
        await page.getByRole('button', { name: '检查更新' }).click();
        await page.getByText('检查更新失败，请检查网络后重试。').waitFor();
      });
    }
  });

  it('never opens an address other than http or https', async () => {
    const responses = { ...base, check_for_app_update: update('javascript:alert(document.cookie)') };
    const opened = await app.open({ scenario: { responses } });
    try {
      const { page } = opened;
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('button', { name: '立即下载' }).click();
      await toast(page, '下载地址无效：javascript:alert(document.cookie)').waitFor();
      expect(await callsOf(page, 'plugin:opener|open_url')).toEqual([]);
      expect(page.context().pages()).toHaveLength(1);
      expect(opened.consoleErrors.join('\n')).toContain('[update] refused download address:');
      expect(opened.pageErrors).toEqual([]);
    } finally {
      await opened.context.close();
    }
  });
});
