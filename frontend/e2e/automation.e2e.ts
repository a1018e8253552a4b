import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { closeChecked, fakeCalls, openApp, screenshot, servedBrowser, type OpenOptions } from './support';

const env = servedBrowser(fileURLToPath(new URL('../dist', import.meta.url)));

const COURSE = {
  id: 'c1',
  title: '课程 c1',
  description: '',
  version: '1',
  author: 'a',
  createdAt: '',
  language: 'python',
  modules: [{ id: 'm1', title: 'M', stages: [{ id: 's1', title: 'Loops', type: 'practice', questions: [{ id: 'q1', content: 'x' }] }] }],
};
const RESULT = {
  isCorrect: true,
  attempt: { id: 'a1', questionId: 'q1', studentAnswer: '42', isCorrect: true, attemptNumber: 1 },
  evaluation: { score: 1 },
  visualizationData: [{ filename: 'p.png', contentType: 'png', content: 'AAAA' }],
  runOutput: { stdout: 'hello', stderr: '', exitCode: 0, durationMs: 5, truncated: false },
};
const RESPONSES = {
  list_courses: [{ id: 'c1', title: '课程 c1', version: '1', author: 'a' }],
  get_course: COURSE,
  get_progress: { completedStages: [], completedQuestions: [], currentStageId: null, lastAccessedAt: null, stats: { completedStages: 0, totalStages: 1 } },
  submit_attempt: RESULT,
  record_study_time: null,
  get_course_health_summary: [
    { courseId: 'c1', total: 10, passed: 7, failed: 3, skipped: 0, knownEngineLimitations: 1, knownIssues: [{ questionId: 'q3', knownIssue: '绘图差异' }] },
    { courseId: 7, passed: 2, total: 2, knownIssues: 'none' },
  ],
  get_action_schemas: [
    {
      name: 'set_heatmap_range',
      description: 'd',
      category: 'dashboard',
      parameters: { properties: { months: { minimum: 3, maximum: 12 } }, required: ['months'] },
      dedup_strategy: 'replace',
    },
    { name: 'not_implemented', description: '', category: '' },
  ],
};

const VIEW_KEY = 'calivorn-self-teaching:app-view:v1';

const poll = <T>(fn: () => Promise<T>) => expect.poll(fn, { timeout: 30_000, interval: 100 });
const calls = async (page: Page, cmd: string) => (await fakeCalls(page)).filter((c) => c.cmd === cmd).map((c) => c.args);
const queue = (page: Page, commands: { command: string; payload: string | null }[]) =>
  page.evaluate((list) => (window as unknown as { __fake: { pending: unknown[] } }).__fake.pending.push(...list), commands);
const emit = (page: Page, name: string, payload: unknown) =>
  page.evaluate(([n, p]) => (window as unknown as { __fake: { emit: (n: unknown, p: unknown) => void } }).__fake.emit(n, p), [name, payload] as const);
const lastSnapshot = async (page: Page) => {
  const pushes = await calls(page, 'push_debug_state');
  return JSON.parse(pushes.at(-1)!.json as string);
};
const cmd = (command: string, payload: unknown) => ({ command, payload: JSON.stringify(payload) });

async function withApp(options: OpenOptions, body: (page: Page, consoleLines: string[]) => Promise<void>) {
  const opened = await openApp(env.browser, env.url, {
    ...options,
    scenario: { ...options.scenario, responses: { ...RESPONSES, ...options.scenario?.responses } },
  });
  await opened.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: env.url });
  const lines: string[] = [];
  opened.page.on('console', (m) => lines.push(m.text()));
  try {
    await body(opened.page, lines);
  } finally {
    await closeChecked(opened);
  }
}

describe('automation bridge', () => {
  it('polls every 500 ms with the server disabled; the shell alone says once that it is ready', async () => {
    await withApp({}, async (page) => {
      await poll(async () => (await calls(page, 'get_pending_commands')).length).toBeGreaterThanOrEqual(4);
      expect(await calls(page, 'set_app_ready')).toHaveLength(1);
      expect(await calls(page, 'push_debug_state')).toEqual([]);
    });
  });

  it.each([
    ['enabled', { enable: true, port: 9870 }],
    ['unreadable', { __error: 'config unreadable' }],
  ])('activates when the server setting is %s: ready, init log and a snapshot every second', async (_label, config) => {
    await withApp({ scenario: { responses: { read_debug_server_config: config } } }, async (page) => {
      await poll(async () => (await calls(page, 'push_debug_state')).length).toBeGreaterThanOrEqual(3);
      expect(await calls(page, 'set_app_ready')).toHaveLength(1);
      expect(await calls(page, 'push_debug_log')).toContainEqual({
        level: 'info',
        source: 'app:init',
        action: 'debug_api_init',
        durationMs: null,
        status: 'success',
        detail: 'Debug API initialized',
      });
      // The learn view lists the courses; none is open.
      await poll(async () => (await lastSnapshot(page)).course).toEqual({
        courses: [{ id: 'c1', title: '课程 c1' }],
        currentCourse: null,
        currentStage: null,
        progress: null,
        lastAttemptResult: null,
      });
      const snapshot = await lastSnapshot(page);
      expect(Object.keys(snapshot).sort()).toEqual(
        ['chat', 'components', 'course', 'operationHistory', 'playbackHistory', 'queue', 'settings', 'store', 'time', 'toolCallLog'].sort(),
      );
      expect(snapshot.queue).toMatchObject({ length: 0, runningAction: null, pendingActions: [], interTaskDelayMs: 50 });
      expect(snapshot.settings).toEqual({ provider: 'deepseek', model: 'deepseek-chat', loaded: true });
    });
  });

  it('runs a batch through the views, records each command and shows the debug tab', async () => {
    // The settings view stays up, so the selected stage's player is not shown.
    const options = { storage: { [VIEW_KEY]: 'settings' }, scenario: { responses: { read_debug_server_config: { enable: true, port: 9870 } } } };
    await withApp(options, async (page, lines) => {
      const received = page.evaluate(() => new Promise((r) => window.addEventListener('debug:command-received', (e) => r((e as CustomEvent).detail), { once: true })));
      const answers = page.evaluate(() => new Promise((r) => window.addEventListener('debug:set-answer', (e) => r((e as CustomEvent).detail), { once: true })));
      await queue(page, [cmd('course_select', { courseId: 'c1' }), cmd('course_select_stage', { stageId: 's1' }), cmd('ui_set_answer', { answer: '42' })]);
      expect(await received).toEqual({ count: 3, commands: ['course_select', 'course_select_stage', 'ui_set_answer'] });
      expect(await answers).toBe('42');
      await page.locator('aside').getByRole('tab', { name: '调试', selected: true }).waitFor();
      await poll(async () => (await calls(page, 'push_debug_log')).filter((l) => l.source === 'app:operation')).toEqual(
        ['course_select', 'course_select_stage', 'ui_set_answer'].map((action) => ({
          level: 'info',
          source: 'app:operation',
          action,
          durationMs: 0,
          status: 'success',
          detail: 'ok',
        })),
      );
      expect(lines).toContain('[debug-api] Stage selected: s1');

      // With no stage player shown, click-submit submits the set answer directly.
      await queue(page, [cmd('ui_click_submit', {})]);
      await poll(() => calls(page, 'submit_attempt')).toEqual([
        { questionId: 'q1', stageId: 's1', moduleId: 'm1', courseId: 'c1', studentAnswer: '42', timeSpentSeconds: 0 },
      ]);
      await poll(async () => (await calls(page, 'record_study_time')).map((a) => [a.courseId, a.stageId, a.timeSpentSeconds, String(a.sessionId).startsWith('debug-')])).toEqual([
        ['c1', 's1', 60, true],
      ]);
      await poll(async () => (await lastSnapshot(page)).course.lastAttemptResult).toEqual({
        attempt: { id: 'a1', isCorrect: true, attemptNumber: 1 },
        evaluation: { score: 1, errorType: null, errorDescription: null, suggestion: null, stepResults: [] },
        visualizationData: [{ filename: 'p.png', contentType: 'png', contentLength: 4 }],
        vizComparison: null,
        runOutput: { exitCode: 0, durationMs: 5, truncated: false, stdoutLength: 5, stderrLength: 0 },
      });
      const snapshot = await lastSnapshot(page);
      expect(snapshot.course.currentCourse).toEqual({ id: 'c1', title: '课程 c1', moduleCount: 1, stageIds: ['s1'] });
      expect(snapshot.course.currentStage).toEqual({ id: 's1', title: 'Loops', type: 'practice' });
      expect(snapshot.queue.recentHistory.at(-1)).toEqual({ action: 'ui_click_submit', source: 'debug', status: 'done', durationMs: 0 });

      // A payload that is not JSON text stops the whole batch.
      await queue(page, [{ command: 'ui_set_answer', payload: '{bad' }, cmd('ui_set_question_index', { index: 2 })]);
      await poll(async () => lines.some((l) => l.startsWith('[debug-api] processPendingCommands failed:'))).toBe(true);
      expect(lines.some((l) => l.startsWith('[debug-api] UI set-question-index dispatched'))).toBe(false);
    });
  });

  it('gives the page a turn once a batch has spent its time, sends one snapshot for many recorded commands and one activity check for many', async () => {
    const options = { storage: { [VIEW_KEY]: 'settings' }, scenario: { responses: { read_debug_server_config: { enable: true, port: 9870 } } } };
    await withApp(options, async (page) => {
      await poll(async () => (await calls(page, 'push_debug_state')).length).toBeGreaterThan(0);
      const pushedBefore = (await calls(page, 'push_debug_state')).length;
      // Each answer takes a view 5 ms of the page's clock (moved by hand: the test times nothing). A timer set at
      // the batch's first command fires once a turn's time is spent, a few answers later.
      const answersBeforeATurn = page.evaluate(
        () =>
          new Promise<number>((resolve) => {
            const clock = performance.now.bind(performance);
            let spent = 0;
            performance.now = () => clock() + spent;
            let answers = 0;
            window.addEventListener('debug:set-answer', () => {
              spent += 5;
              if (++answers === 1) setTimeout(() => resolve(answers), 0);
            });
          }),
      );
      const batch = Array.from({ length: 200 }, (_, i) => cmd('ui_set_answer', { answer: String(i) }));
      await queue(page, batch);
      expect(await answersBeforeATurn).toBeLessThan(10);
      await poll(async () => (await calls(page, 'push_debug_log')).filter((l) => l.source === 'app:operation').length).toBe(200);
      expect((await calls(page, 'push_debug_state')).length - pushedBefore).toBeLessThan(50);

      // Activity checks asked for while one runs share the run after it.
      await queue(page, Array.from({ length: 50 }, () => cmd('activity_check', {})));
      await poll(async () => (await calls(page, 'push_debug_log')).filter((l) => l.action === 'activity_check').length).toBe(50);
      await poll(() => page.evaluate(() => (window as unknown as { __activityCheck?: unknown }).__activityCheck ?? null)).not.toBeNull();
      const runs = (await calls(page, 'get_learning_activity_summary')).length;
      expect(runs).toBeGreaterThan(0);
      expect(runs).toBeLessThan(25);
    });
  });

  it('runs every other command kind: import without waiting, submit, complete, indexes, activity check, reload and exit', async () => {
    // The import takes a while: the selection that follows it in the batch starts before it ends.
    const slowImport = `window.__fake.responses.import_course = { __call: () => new Promise((r) => setTimeout(() => r(${JSON.stringify(COURSE)}), 400)) };`;
    await withApp(
      {
        scenario: {
          responses: {
            read_debug_server_config: { enable: true, port: 9870 },
            update_progress: { completedStages: ['s1'], completedQuestions: [], currentStageId: 's1', lastAccessedAt: null, stats: { completedStages: 1, totalStages: 1 } },
            get_next_stage: null,
            get_learning_activity_summary: { totalAttempts: 3 },
            get_recent_activity: [],
            get_course_progress_summary: { __error: 'no data' },
            get_dashboard_summary: null,
          },
        },
        initScript: slowImport,
      },
      async (page, lines) => {
        const events = page.evaluate(() => {
          const seen: unknown[] = [];
          for (const name of ['debug:set-question-index', 'debug:set-slide-index']) {
            window.addEventListener(name, (e) => seen.push([name, (e as CustomEvent).detail]));
          }
          return new Promise((r) => window.addEventListener('debug:command-received', () => r(seen), { once: true }));
        });
        await queue(page, [
          cmd('course_import', { zipPath: '/tmp/c1.zip' }),
          cmd('course_select', { courseId: 'c1' }),
          cmd('course_submit_answer', { questionId: 'q1', stageId: 's1', courseId: 'c1', studentAnswer: 'x' }),
          cmd('course_complete_stage', { courseId: 'c1', stageId: 's1' }),
          cmd('ui_set_question_index', { index: 2 }),
          cmd('ui_set_slide_index', { index: 4 }),
          cmd('activity_check', {}),
        ]);
        expect(await events).toEqual([
          ['debug:set-question-index', 2],
          ['debug:set-slide-index', 4],
        ]);
        await poll(async () => {
          const order = (await fakeCalls(page)).map((c) => c.cmd);
          const selected = order.indexOf('get_course');
          return selected >= 0 && selected < order.lastIndexOf('list_courses');
        }).toBe(true);
        await poll(() => calls(page, 'submit_attempt')).toEqual([
          { questionId: 'q1', stageId: 's1', moduleId: 'm1', courseId: 'c1', studentAnswer: 'x', timeSpentSeconds: 0 },
        ]);
        await poll(async () => (await calls(page, 'record_study_time')).map((a) => a.timeSpentSeconds)).toEqual([60]);
        await poll(() => calls(page, 'get_next_stage')).toEqual([{ courseId: 'c1' }]);
        await poll(() => page.evaluate(() => (window as unknown as { __activityCheck?: Record<string, unknown> }).__activityCheck ?? null)).toMatchObject({
          summary: { totalAttempts: 3 },
          recent: [],
          courseProgress: [],
        });
        await poll(async () => lines.includes('[debug-api] Course imported: /tmp/c1.zip')).toBe(true);

        await queue(page, [cmd('reload', {})]);
        await page.waitForEvent('load');
        await page.getByRole('navigation').waitFor();
        await poll(async () => (await calls(page, 'set_app_ready')).length).toBe(1);
        await queue(page, [{ command: 'exit', payload: null }]);
        await poll(() => page.evaluate(() => (window as unknown as { __fake: { state: { destroyed: boolean } } }).__fake.state.destroyed)).toBe(true);
      },
    );
  });

  it('runs registered operations with their validation, toasts and history, and sends chat from events', async () => {
    await withApp({ scenario: { responses: { read_debug_server_config: { enable: true, port: 9870 } } } }, async (page, lines) => {
      await poll(async () => (await calls(page, 'push_debug_state')).length).toBeGreaterThan(0);
      await queue(page, [cmd('operation', { action: 'set_heatmap_range', params: { months: 6 }, requestId: 'r1' })]);
      await page.getByText('set_heatmap_range 执行成功').waitFor();
      await emit(page, 'app:control:operation', JSON.stringify({ action: 'set_heatmap_range', params: { months: 1 }, requestId: 'r2' }));
      await poll(async () => lines.some((l) => l.startsWith('[debug-api] Failed to enqueue operation:'))).toBe(true);
      await queue(page, [cmd('operation', { action: 'nope', params: {}, requestId: 'r3' })]);
      await page.getByText('nope 失败：状态验证未通过 (未知操作: nope)').waitFor();
      // An operation handed over with a snapshot's push is refused as one that the poll takes.
      await emit(page, 'app:control:operation', JSON.stringify({ action: 'nope_pushed', params: {}, requestId: 'r4' }));
      await page.getByText('nope_pushed 失败：状态验证未通过 (未知操作: nope_pushed)').waitFor();
      await poll(async () => (await lastSnapshot(page)).operationHistory.filter((h: { source: string }) => h.source !== 'debug').map((h: Record<string, unknown>) => [h.action, h.status, h.sourceId, h.source])).toEqual([
        ['set_heatmap_range', 'pending', 'r1', 'http-api'],
        ['set_heatmap_range', 'done', 'r1', 'http-api'],
        ['set_heatmap_range', 'error', null, 'ui-button'],
        ['nope', 'error', null, 'ui-button'],
        ['nope_pushed', 'error', null, 'ui-button'],
      ]);
      expect(await calls(page, 'push_debug_log')).toContainEqual({
        level: 'error',
        source: 'app:operation',
        action: 'nope',
        durationMs: 0,
        status: 'error',
        detail: '未知操作: nope',
      });

      await emit(page, 'app:control:chat', { message: '你好' });
      await poll(async () => (await calls(page, 'chat_stream')).length).toBe(1);
      await poll(async () => (await calls(page, 'push_chat_state')).map((c) => c.json)).toContain(JSON.stringify([{ role: 'user', content: '你好' }]));
      await poll(async () => (await lastSnapshot(page)).chat).toEqual({
        messageCount: 1,
        isProcessing: true,
        recentMessages: [{ role: 'user', contentPreview: '你好', hasDebugSnapshot: false }],
      });
    });
  });
});

describe('debug tab', () => {
  it('shows course health, the queue, the chat state and the log, and copies them', async () => {
    await withApp({ storage: { 'calivorn-self-teaching:sidebar-tab': 'debug' } }, async (page) => {
      const tab = page.locator('[data-debug-tab]');
      await tab.getByText('2 门课程 · 数据来自 without-UI reference self-check').waitFor();
      expect(await tab.locator('[data-health-card="c1"]').innerText()).toContain('3 failed');
      expect(await tab.locator('[data-health-card="c1"]').innerText()).toContain('7/10 passed · 0 skipped · 1 已知限制');
      expect(await tab.locator('[data-health-card="c1"]').innerText()).toContain('⚠ q3：绘图差异');
      expect(await tab.locator('[data-health-card="7"]').innerText()).toContain('all pass');
      expect(await tab.locator('[data-debug-row="isStreaming"]').innerText()).toContain('false');
      expect(await tab.locator('[data-debug-row="chatMessages"]').innerText()).toContain('0 条');

      await queue(page, [cmd('operation', { action: 'set_heatmap_range', params: { months: 5 }, requestId: 'r1' })]);
      await tab.locator('[data-log-row]').first().waitFor();
      const rows = await tab.locator('[data-log-row]').allInnerTexts();
      expect(rows.some((r) => r.includes('set_heatmap_range') && r.includes('failed') && r.includes('Invalid range: 5'))).toBe(true);
      await tab.getByRole('button', { name: '复制调试信息' }).click();
      await tab.getByText('已复制').waitFor();
      const text = await page.evaluate(() => navigator.clipboard.readText());
      expect(text).toMatch(/^=== Quorvel Debug Info ===\nTime: \d{4}-\d\d-\d\dT/);
      expect(text).toContain('--- Queue State ---\nqueueLength: 0\nrunningAction: —\npendingActions: —\n\n--- LLM State ---\nisStreaming: false\nchatMessages: 0\n');
      expect(text).toMatch(/\] set_heatmap_range \| failed \| verified=false \| \d+ms\n {2}note: Invalid range: 5\n {2}error: Invalid range: 5/);
      expect(text.endsWith('\n\n=== End ===')).toBe(true);
      await screenshot(page, 'debug-tab');
    });
  });

  it('says so when there is no report', async () => {
    await withApp({ storage: { 'calivorn-self-teaching:sidebar-tab': 'debug' }, scenario: { responses: { get_course_health_summary: { __error: 'x' } } } }, async (page) => {
      await page.locator('[data-debug-tab]').getByText('暂无报告').waitFor();
      await page.locator('[data-debug-tab]').getByText('— 未发现 without-UI 报告。运行').waitFor();
      expect(await page.locator('[data-debug-tab]').getByText('— 暂无记录 —').count()).toBe(1);
    });
  });
});
