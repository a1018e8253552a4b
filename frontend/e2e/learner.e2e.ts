// A first-time learner's road in the built page: a course imported from a file into a small window, the
// month labels at the turn of the year, a finished course, catalog labels, and drafts of code that outlive
// leaving the stage and reloading the page, with the code editor in both themes.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appUnderTest, fakeCalls, rail, screenshot } from './support';

const { withApp } = appUnderTest();
const THEME_KEY = 'calivorn-self-teaching:theme';
const VIEW_KEY = 'calivorn-self-teaching:app-view:v1';
const callsOf = async (page: Page, cmd: string) => (await fakeCalls(page)).filter((c) => c.cmd === cmd);

const code = {
  id: 'q1',
  type: 'code',
  content: '打印 hi',
  hints: [],
  validation: { validationType: 'code_execution', codeValidation: { language: 'python', starterCodePath: 'start.py' } },
};
const COURSE = {
  id: 'c1',
  title: '编程入门',
  description: '',
  version: '1.0.0',
  author: '李老师',
  createdAt: '2026-01-01T00:00:00Z',
  language: 'python',
  modules: [{ id: 'm1', title: '第一单元', stages: [{ id: 's1', title: '打印', type: 'quiz', questions: [code] }, { id: 's2', title: '循环', type: 'quiz', questions: [{ id: 'q2' }] }] }],
};
const progress = (done: string[], lastAccessedAt: string | null) => ({
  completedStages: done,
  completedQuestions: [],
  currentStageId: done.length ? 's2' : null,
  lastAccessedAt,
  stats: { completedStages: done.length, totalStages: 2 },
});
const row = { courseId: 'c1', title: '编程入门', author: '李老师', createdAt: '', importedAt: String(Date.now()), lastAccessedAt: null, completedStages: 0, totalStages: 2 };
const imported = {
  id: 'r1',
  kind: 'course_imported',
  timestamp: new Date().toISOString(),
  courseId: 'c1',
  courseTitle: '编程入门：一门标题很长很长的课程，用来看一行放不下时的样子',
};
const summary = { totalAttempts: 0, totalCorrect: 0, currentStreakDays: 0, totalStagesCompleted: 0, totalTimeSpentSeconds: 0 };
const EMPTY = {
  get_learning_activity_summary: summary,
  get_recent_activity: [],
  get_course_progress_summary: [],
  get_daily_activity: [],
  list_courses: [],
};

describe('a small window', () => {
  it('imports from a file with a toast beside the rail, lists the course at once and scrolls every part', async () => {
    for (const theme of ['light', 'dark']) {
      const responses = {
        ...EMPTY,
        get_recent_activity: { __sequence: [[], [imported]] },
        get_course_progress_summary: { __sequence: [[], [row]] },
        list_courses: { __sequence: [[], [{ id: 'c1', title: '编程入门' }]] },
        'plugin:dialog|open': '/home/u/编程入门.zip',
        import_course: COURSE,
      };
      await withApp({ scenario: { responses }, storage: { [THEME_KEY]: theme } }, async (page) => {
        await page.setViewportSize({ width: 640, height: 480 });
        await page.getByRole('button', { name: '导入' }).click();
        await page.getByRole('dialog').getByRole('button', { name: '选择文件' }).click();
        const toast = page.locator('[data-sonner-toast]', { hasText: '「编程入门」已导入' });
        await toast.waitFor();
        await page.locator('[data-course-row="c1"]').waitFor();
        const line = page.locator('[data-activity-text]');
        expect(await line.locator('..').getAttribute('title')).toBe(`导入课程 「${imported.courseTitle}」`);
        const [toastBox, railBox] = [await toast.boundingBox(), await rail(page).boundingBox()];
        expect(toastBox!.x).toBeGreaterThanOrEqual(railBox!.x + railBox!.width);

        // The dashboard scrolls down, not sideways; the heat map scrolls on its own.
        const scroll = await page.locator('main [data-radix-scroll-area-viewport]').first().evaluate((v) => [v.scrollHeight > v.clientHeight, v.scrollWidth <= v.clientWidth + 1]);
        expect(scroll).toEqual([true, true]);
        expect(await page.locator('main .overflow-x-auto').evaluate((g) => g.scrollWidth > g.clientWidth)).toBe(true);
        // The suggestion chips stay inside the assistant panel.
        const inside = await page.locator('aside').evaluate((aside) => {
          const right = aside.getBoundingClientRect().right;
          return [...aside.querySelectorAll('[data-suggestions] > *')].every((c) => c.getBoundingClientRect().right <= right + 1);
        });
        expect(inside).toBe(true);
        await screenshot(page, `small-dashboard-${theme}`);
        expect((await callsOf(page, 'get_course_progress_summary')).length).toBe(2);
      });
    }
  });
});

describe('the dashboard at the turn of the year', () => {
  it('places no month label over the next one', async () => {
    await withApp({ scenario: { responses: EMPTY } }, async (page) => {
      await page.clock.setFixedTime(new Date('2026-12-28T10:00:00Z'));
      await page.reload();
      await page.locator('[data-date="2026-12-28"]').waitFor();
      const boxes = await page.locator('main .overflow-x-auto > div').first().locator('span').evaluateAll((spans) =>
        spans.map((s) => {
          const r = s.getBoundingClientRect();
          return { text: s.textContent, left: r.left, right: r.right };
        }),
      );
      expect(boxes[0].text).toBe('1月');
      for (let i = 1; i < boxes.length; i++) expect(boxes[i].left).toBeGreaterThanOrEqual(boxes[i - 1].right);
    });
  });
});

describe('the course page', () => {
  it('says that a finished course is finished, with its last activity', async () => {
    for (const theme of ['light', 'dark']) {
      const responses = {
        ...EMPTY,
        list_courses: [{ id: 'c1', title: '编程入门' }],
        get_course_progress_summary: [{ ...row, completedStages: 2 }],
        get_course: COURSE,
        get_progress: progress(['s1', 's2'], String(Date.now() - 3_600_000)),
      };
      await withApp({ scenario: { responses }, storage: { [THEME_KEY]: theme } }, async (page) => {
        await page.locator('[data-course-row="c1"]').click();
        // Every stage is done: continuing opens the last one; back to the page to read it.
        await page.getByTestId('stage-player').waitFor();
        await page.getByTestId('stage-player').getByRole('button', { name: '返回' }).click();
        expect(await page.getByTestId('course-finished').textContent()).toBe('课程已完成');
        expect(await page.getByRole('button', { name: '复习课程' }).isVisible()).toBe(true);
        expect(await page.locator('[data-fact="最近学习"] [data-fact-value]').textContent()).toBe('今天');
        expect(await page.getByText('PYTHON', { exact: true }).isVisible()).toBe(true);
        await screenshot(page, `course-finished-${theme}`);
      });
    }
  });
});

describe('the catalog', () => {
  it('labels a Chinese course and an English difficulty word, and groups the course as general', async () => {
    const entry = {
      id: 'e1',
      title: '数学思维',
      description: '',
      version: '1.0.0',
      language: 'zh',
      difficulty: 'beginner',
      tags: [],
      releaseDate: '2026-01-01',
      questionCount: 1,
      moduleCount: 1,
      downloadSizeBytes: 1000,
      zipFile: 'e1.zip',
      sha256: 'x',
    };
    const responses = { ...EMPTY, fetch_catalog: { courses: [entry], baseUrl: 'https://courses.example.invalid' } };
    await withApp({ scenario: { responses }, storage: { [VIEW_KEY]: 'catalog' } }, async (page) => {
      const card = page.locator('[data-entry="e1"]');
      await card.waitFor();
      expect(await page.locator('section[data-group]').getAttribute('data-group')).toBe('通用');
      expect(await card.getByText('中文', { exact: true }).isVisible()).toBe(true);
      expect(await card.getByText('初阶', { exact: true }).isVisible()).toBe(true);
      expect(await page.getByText('beginner').count()).toBe(0);
      expect(await page.getByText('其他语言').count()).toBe(0);
      await screenshot(page, 'catalog-labels');
    });
  });
});

describe('code drafts', () => {
  const stageResponses = {
    ...EMPTY,
    list_courses: [{ id: 'c1', title: '编程入门' }],
    get_course_progress_summary: [row],
    get_course: COURSE,
    get_progress: progress([], null),
    get_known_issues: [],
    get_attempt_history: [],
    read_starter: 'total = 0\n',
    record_study_time: null,
  };
  const editorText = (page: Page) => page.locator('.cm-content').textContent();

  it('keep the code across leaving the stage and reloading, in an editor that follows the theme', async () => {
    for (const [theme, background] of [
      ['light', 'rgb(250, 250, 250)'],
      ['dark', 'rgb(24, 24, 27)'],
    ]) {
      await withApp({ scenario: { responses: stageResponses }, storage: { [THEME_KEY]: theme } }, async (page) => {
        await page.locator('[data-course-row="c1"]').click();
        await expect.poll(() => editorText(page)).toBe('total = 0');
        expect(await page.locator('.cm-editor').evaluate((e) => getComputedStyle(e).backgroundColor)).toBe(background);
        await page.locator('.cm-content').click();
        await page.keyboard.press('Control+End');
        await page.keyboard.type(`for i in range(5): total += i  # ${theme}`);
        await screenshot(page, `stage-code-editor-${theme}`);

        // Out to the course page and back in through the outline.
        await page.getByTestId('stage-player').getByRole('button', { name: '返回' }).click();
        await page.locator('[data-stage="s1"]').click();
        await expect.poll(() => editorText(page)).toContain(`# ${theme}`);

        // The reload starts the page anew, as a restart of the program does.
        await page.reload();
        await page.locator('[data-course-row="c1"]').click();
        await expect.poll(() => editorText(page)).toBe(`total = 0for i in range(5): total += i  # ${theme}`);
      });
    }
  });
});

describe('the heat map of a small window', () => {
  it('opens on today and the months before it, and stays there as the window changes size', async () => {
    await withApp({ scenario: { responses: EMPTY } }, async (page) => {
      const scroller = page.locator('[data-heatmap-scroll]');
      const today = page.locator(`[data-date="${new Date().toISOString().slice(0, 10)}"]`);
      const shown = async () => {
        const [cell, box] = [(await today.boundingBox())!, (await scroller.boundingBox())!];
        return cell.x >= box.x && cell.x + cell.width <= box.x + box.width;
      };
      for (const [width, height, reload] of [
        [1024, 768, true],
        [1280, 1024, true],
        [900, 700, false],
      ] as const) {
        await page.setViewportSize({ width, height });
        if (reload) await page.reload();
        await today.waitFor();
        // Narrower than the year's weeks: the case where it must scroll to today.
        if (width < 1280) expect(await scroller.evaluate((b) => b.scrollWidth > b.clientWidth)).toBe(true);
        await expect.poll(shown).toBe(true);
        // The month labels at the end keep to one line.
        const labels = await scroller.locator('> div').first().locator('span').evaluateAll((spans) => spans.map((l) => l.getBoundingClientRect().height));
        expect(Math.max(...labels)).toBeLessThan(20);
        await screenshot(page, `heat-map-${width}`);
      }
      // Scrolled back by the learner, it stays where the learner left it.
      await scroller.evaluate((b) => b.scrollTo({ left: 0 }));
      await page.setViewportSize({ width: 960, height: 700 });
      await expect.poll(() => scroller.evaluate((b) => b.scrollLeft)).toBe(0);
    });
  });
});
