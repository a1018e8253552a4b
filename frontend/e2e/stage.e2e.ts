import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from './browser.mjs';
import { serveDir } from './static-server.mjs';
import { closeChecked, fakeCalls, openPage, queueCommands, screenshot, type Scenario } from './support';

// The stage test page and the media made by the global setup.
const HARNESS = fileURLToPath(new URL('../test-results/harness-dist', import.meta.url));
const MEDIA = fileURLToPath(new URL('../test-results/media', import.meta.url));

let browser: Browser;
let app: { url: string; close: () => Promise<void> };
let media: { url: string; close: () => Promise<void> };
/** Range headers of the requests for media, in order. */
const mediaRanges: string[] = [];

beforeAll(async () => {
  app = await serveDir(HARNESS);
  media = await serveDir(MEDIA, { onRequest: (req) => mediaRanges.push(req.headers.range ?? '') });
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await app?.close();
  await media?.close();
});

const question = (id: string, content: string, validation: object, extra: object = {}) => ({
  id,
  type: 'text',
  content,
  hints: [],
  validation,
  ...extra,
});

const progress = { completedStages: [], completedQuestions: [], currentStageId: null, lastAccessedAt: null, stats: { completedStages: 0, totalStages: 1 } };

function course(stage: { id: string }) {
  return {
    id: 'c1',
    title: '课程',
    description: '',
    version: '1',
    author: 'a',
    createdAt: '',
    language: 'python',
    modules: [{ id: 'm1', title: 'M1', stages: [stage] }],
  };
}

/** Asset paths of the course answered as URLs of the media server; others are missing. */
function assets(paths: Record<string, string>) {
  return {
    __byArg: 'relativePath',
    answers: Object.fromEntries(Object.entries(paths).map(([rel, file]) => [rel, `${media.url}/${file}`])),
    otherwise: { __error: 'Asset not found: course file' },
  };
}

async function withStage(
  stage: { id: string },
  responses: Record<string, unknown>,
  body: (page: Page) => Promise<void>,
  options: { storage?: Record<string, string>; startIndex?: number } = {},
) {
  const scenario: Scenario = {
    responses: { get_known_issues: [], get_attempt_history: [], record_study_time: null, ...responses },
  };
  const opened = await openPage(browser, app.url, {
    path: '/stage.html',
    scenario,
    storage: options.storage,
    initScript: `window.__STAGE__ = ${JSON.stringify({ course: course(stage), progress, stage, startIndex: options.startIndex })};`,
  });
  let passed = false;
  try {
    await opened.page.getByTestId('stage-player').waitFor();
    await body(opened.page);
    passed = true;
  } finally {
    if (passed) await closeChecked(opened);
    else await opened.context.close();
  }
}

const callsOf = async (page: Page, cmd: string) => (await fakeCalls(page)).filter((c) => c.cmd === cmd).map((c) => c.args);

const submitted = async (page: Page) =>
  (await fakeCalls(page)).filter((c) => c.cmd === 'submit_attempt').map((c) => c.args.studentAnswer);

describe('video stage', () => {
  const stage = {
    id: 'sv',
    title: '视频阶段',
    type: 'video_then_question',
    video: { sourcePath: 'media/video.webm', checkpoints: [{ timestamp: 1, type: 'pause_for_question', questionId: 'q2' }] },
    questions: [
      question('q1', '第一题', { validationType: 'rubric' }),
      question('q2', '检查点的题目：视频里出现了几种颜色？', { validationType: 'rubric' }),
    ],
  };

  it('streams the video through a media source fed by range requests, stops at its checkpoint and opens its question', async () => {
    await withStage(stage, { resolve_asset_path: assets({ 'media/video.webm': 'video.webm' }) }, async (page) => {
      const video = page.getByTestId('stage-video');
      await video.waitFor();
      await expect.poll(() => video.evaluate((v: HTMLVideoElement) => v.readyState)).toBeGreaterThan(0);
      expect(await video.evaluate((v: HTMLVideoElement) => v.src)).toMatch(/^blob:/);
      expect(mediaRanges).toContain('bytes=0-524287');

      await page.getByRole('button', { name: '播放' }).click();
      const overlay = page.getByTestId('checkpoint-overlay');
      await overlay.waitFor();
      expect(await overlay.textContent()).toContain('检查点的题目：视频里出现了几种颜色？');
      expect(await video.evaluate((v: HTMLVideoElement) => v.paused)).toBe(true);
      const saved = Number(await page.evaluate(() => localStorage.getItem('calivorn-self-teaching:video-progress:sv')));
      expect(saved).toBeGreaterThanOrEqual(1);
      await screenshot(page, 'stage-checkpoint');

      await overlay.getByRole('button', { name: '开始答题' }).click();
      expect(await page.getByTestId('question-counter').textContent()).toBe('· 第 2 / 2 题');
      expect(await page.getByTestId('stage-video').count()).toBe(0);
      await page.getByTestId('answer-text').waitFor();
    });
  });

  it('resumes at the saved position, and offers to skip a video that cannot be found', async () => {
    await withStage(
      stage,
      { resolve_asset_path: assets({ 'media/video.webm': 'video.webm' }) },
      async (page) => {
        const video = page.getByTestId('stage-video');
        await expect.poll(() => video.evaluate((v: HTMLVideoElement) => v.currentTime)).toBeCloseTo(2.5, 0);
        // The shown position follows the element's time on its next update.
        await expect.poll(() => page.getByTestId('video-position').textContent()).toBe('0:02');
      },
      { storage: { 'calivorn-self-teaching:video-progress:sv': '2.5' } },
    );
    await withStage(stage, { resolve_asset_path: assets({}) }, async (page) => {
      await page.getByText('课程视频资源无法加载：网络不可用或视频资源地址无法访问。').waitFor();
      await page.getByRole('button', { name: '跳过视频' }).click();
      expect(await page.getByTestId('question-counter').textContent()).toBe('· 第 1 / 2 题');
    });
  });
});

describe('lecture stage', () => {
  const lectureStage = {
    id: 'sl',
    title: '讲解阶段',
    type: 'lecture_then_question',
    lecture: {
      id: 'l1',
      slides: [
        { imagePath: 'img/1.png', audioPath: 'audio/1.wav', caption: '**第一张** 的说明' },
        { imagePath: 'img/2.png', durationSeconds: 2 },
        { imagePath: 'img/3.png' },
      ],
    },
    questions: [question('q1', '讲解后的题目', { validationType: 'rubric' })],
  };
  const files = { 'img/1.png': 'slide1.png', 'img/2.png': 'slide2.png', 'img/3.png': 'missing.png', 'audio/1.wav': 'narration.wav' };

  it('lays out its timeline from the narration and durations, moves with the keys and drags, and retries a broken image three times', async () => {
    await withStage(lectureStage, { resolve_asset_path: assets(files) }, async (page) => {
      const time = page.getByTestId('lecture-time');
      // 1.51 s of narration, 2 s and the default 8 s.
      await expect.poll(() => time.textContent()).toBe('0:00 / 0:11');
      expect(await page.getByTestId('lecture-timeline-tick').count()).toBe(2);
      const image = page.getByRole('img', { name: '讲解图 1' });
      await expect.poll(() => image.evaluate((i: HTMLImageElement) => i.naturalWidth)).toBe(640);
      expect(await page.getByTestId('lecture-caption').locator('strong').textContent()).toBe('第一张');
      expect(await page.getByRole('button', { name: '取消静音' }).count()).toBe(1);

      await page.keyboard.press('ArrowRight');
      expect(await page.getByTestId('lecture-counter').textContent()).toBe('第 2 / 3 张');
      expect(await page.evaluate(() => localStorage.getItem('calivorn-self-teaching:lecture-progress:sl'))).toBe('1');

      const bar = (await page.getByTestId('lecture-timeline-bar').boundingBox())!;
      await page.mouse.move(bar.x + bar.width * 0.9, bar.y + bar.height / 2);
      await page.mouse.down();
      expect(await page.getByTestId('lecture-timeline-tooltip').textContent()).toMatch(/^第 3 张 · 0:1[01]$/);
      await page.mouse.move(bar.x + bar.width + 50, bar.y + bar.height / 2);
      await page.mouse.up();
      expect(await page.getByTestId('lecture-counter').textContent()).toBe('第 3 / 3 张');
      expect(await time.textContent()).toBe('0:11 / 0:11');
      expect(await page.getByTestId('lecture-timeline-fill').evaluate((e) => (e as HTMLElement).style.width)).toBe('100%');

      // Resolved, but the file is not there: reloaded three times, then the error block.
      await page.getByText('第 3 张讲解图无法加载。').waitFor();
      const resolves = async () =>
        (await fakeCalls(page)).filter((c) => c.cmd === 'resolve_asset_path' && c.args.relativePath === 'img/3.png').length;
      const first = await resolves();
      expect(first).toBeGreaterThanOrEqual(4);
      await page.getByRole('button', { name: '重试' }).click();
      await expect.poll(resolves).toBe(first + 4);
      await page.getByText('第 3 张讲解图无法加载。').waitFor();
      await screenshot(page, 'stage-lecture');

      await page.mouse.move(bar.x + 2, bar.y + bar.height / 2);
      await page.mouse.down();
      await page.mouse.move(bar.x - 40, bar.y + bar.height / 2);
      await page.mouse.up();
      expect(await page.getByTestId('lecture-counter').textContent()).toBe('第 1 / 3 张');

      // The narration plays from memory; its end moves on to the next slide.
      await page.getByRole('button', { name: '播放' }).click();
      expect(await page.getByRole('button', { name: '静音' }).count()).toBe(1);
      await expect.poll(() => page.getByTestId('lecture-counter').textContent(), { timeout: 10_000 }).toBe('第 2 / 3 张');
      await page.getByRole('button', { name: '暂停' }).click();

      await page.getByRole('button', { name: '开始答题' }).click();
      await page.getByTestId('answer-text').waitFor();
      expect(await page.evaluate(() => localStorage.getItem('calivorn-self-teaching:lecture-progress:sl'))).toBeNull();
    });
  });

  it('moves to the slide that the automation bridge asks for', async () => {
    await withStage(lectureStage, { resolve_asset_path: assets(files) }, async (page) => {
      const counter = page.getByTestId('lecture-counter');
      await expect.poll(() => counter.textContent()).toBe('第 1 / 3 张');
      await queueCommands(page, [['ui_set_slide_index', { index: 2 }]]);
      await expect.poll(() => counter.textContent(), { timeout: 30_000 }).toBe('第 3 / 3 张');
      await queueCommands(page, [['ui_set_slide_index', { index: 1 }]]);
      await expect.poll(() => counter.textContent(), { timeout: 30_000 }).toBe('第 2 / 3 张');
    });
  });

  it('plays slides without narration on its own clock and finishes a stage without questions', async () => {
    const short = {
      ...lectureStage,
      id: 'sl2',
      lecture: { id: 'l2', slides: [{ imagePath: 'img/1.png', durationSeconds: 0.5 }, { imagePath: 'img/2.png', durationSeconds: 0.5 }] },
      questions: [],
    };
    await withStage(short, { resolve_asset_path: assets(files), update_progress: progress, get_next_stage: null }, async (page) => {
      await page.getByRole('button', { name: '播放' }).click();
      await expect.poll(async () => (await fakeCalls(page)).map((c) => c.cmd)).toContain('get_next_stage');
      const cmds = (await fakeCalls(page)).map((c) => c.cmd);
      expect(cmds.indexOf('update_progress')).toBeLessThan(cmds.indexOf('get_next_stage'));
      await page.getByTestId('stage-player').waitFor({ state: 'detached' });
    });
  });

  it('keeps toasts above its play bar and its buttons, and then above the submit button, in a small window too', async () => {
    await withStage(lectureStage, { resolve_asset_path: assets(files) }, async (page) => {
      // An operation the page does not know fails with an error toast, which must stand above the controls.
      const toastClearsControls = async (name: string) => {
        await queueCommands(page, [['operation', { action: name }]]);
        const toast = page.locator('[data-sonner-toast]', { hasText: name });
        await toast.waitFor({ timeout: 30_000 });
        const controls = page.locator('[data-toast-clear]');
        await expect.poll(async () => {
          const box = (await toast.boundingBox())!;
          const tops = await controls.evaluateAll((bars) => bars.map((b) => b.getBoundingClientRect().top));
          return tops.length > 0 && box.y + box.height <= Math.min(...tops);
        }).toBe(true);
      };
      for (const [width, height] of [
        [1280, 1024],
        [1024, 768],
      ]) {
        await page.setViewportSize({ width, height });
        await toastClearsControls(`no_such_action_${width}`);
        expect(await page.getByRole('button', { name: '上一张' }).isVisible()).toBe(true);
        await screenshot(page, `stage-lecture-toast-${width}`);
      }
      await page.getByRole('button', { name: '开始答题' }).click();
      await page.getByTestId('answer-text').waitFor();
      await toastClearsControls('no_such_action_answering');
      await screenshot(page, 'stage-answer-toast-1024');
    });
  });
});

describe('answering', () => {
  const code = question('q1', '打印 hi', {
    validationType: 'code_execution',
    codeValidation: { language: 'python', starterCodePath: 'starter.py' },
  });
  const text = question('q2', '写出勾股定理', { validationType: 'rubric' });
  const quiz = { id: 'sq', title: '测验', type: 'quiz', questions: [code, text] };

  it('types code with indentation and submits it with Ctrl+Enter, then shows its run output', async () => {
    const wrong = {
      isCorrect: false,
      evaluation: null,
      attempt: { questionId: 'q1', studentAnswer: '', isCorrect: false },
      runOutput: { stdout: 'hello\n', stderr: 'warning: x\n', exitCode: 1, durationMs: 42, truncated: true },
    };
    await withStage(quiz, { read_starter: 'def main():\n', submit_attempt: wrong }, async (page) => {
      const content = page.locator('.cm-content');
      await expect.poll(() => content.textContent()).toBe('def main():');
      expect(await page.getByTestId('language-badge').textContent()).toBe('Python');
      await content.click();
      await page.keyboard.press('Control+End');
      await page.keyboard.press('Tab');
      await page.keyboard.type("print('hi')");
      await page.keyboard.press('Control+Enter');
      await expect.poll(() => submitted(page)).toEqual(["def main():\n    print('hi')"]);

      // The pane opens on the verdict, not on a run that ended without an error.
      await page.getByTestId('verdict').waitFor();
      const player = page.getByTestId('stage-player');
      expect(await player.getByRole('tab', { selected: true }).textContent()).toBe('评测反馈');
      expect(await page.getByTestId('verdict').textContent()).toBe('回答错误，请重试');
      await player.getByRole('tab', { name: '运行输出' }).click();
      await page.getByTestId('run-output').waitFor();
      expect(await page.getByTestId('run-status').textContent()).toBe('✗ 退出码：1耗时：42 ms输出过长，已截断（仅显示尾部）');
      expect(await page.getByTestId('stdout').textContent()).toBe('hello\n');
      // After a verdict the shortcut does nothing.
      await page.keyboard.press('Control+Enter');
      await page.waitForTimeout(200);
      expect(await submitted(page)).toHaveLength(1);
      await screenshot(page, 'stage-run-output');
    });
  });

  it('shows the error panels of failed submissions and recovers from them', async () => {
    const failures = {
      __sequence: [
        { __error: JSON.stringify({ kind: 'timeout', limit_ms: 30000 }) },
        { __error: JSON.stringify({ kind: 'user_code', message: 'NameError', stderr: 'Traceback...\nNameError: x', line: 2 }) },
        { unexpected: true },
      ],
    };
    await withStage(quiz, { read_starter: 'x = 1\n', submit_attempt: failures }, async (page) => {
      await expect.poll(() => page.locator('.cm-content').textContent()).toBe('x = 1');
      const submit = page.getByRole('button', { name: '提交答案' });
      await submit.click();
      const panel = page.getByTestId('submit-error');
      await panel.waitFor();
      expect(await panel.textContent()).toBe('执行超时（上限 30 秒）');

      await page.locator('.cm-content').click();
      await page.keyboard.type('y');
      await submit.click();
      await expect.poll(() => panel.textContent()).toContain('代码执行错误');
      expect(await panel.locator('pre').textContent()).toBe('Traceback...\nNameError: x');
      await screenshot(page, 'stage-submit-error');
      await panel.getByRole('button', { name: '修改后重试' }).click();
      await panel.waitFor({ state: 'detached' });

      await page.keyboard.type('z');
      await page.keyboard.press('Control+Enter');
      await expect.poll(() => panel.textContent()).toContain('内部错误');
      expect(await panel.textContent()).toContain('{"unexpected":true}');
      expect(await page.getByText('本次提交没有评测结果').count()).toBe(1);
      expect(await page.getByText('尚未提交答案').count()).toBe(0);
    });
  });

  it('inserts snippets at the caret and edits a formula of the preview in the formula editor', async () => {
    await withStage(
      quiz,
      { read_starter: '', submit_attempt: { isCorrect: true, evaluation: null, attempt: { questionId: 'q2', studentAnswer: '', isCorrect: true } } },
      async (page) => {
        const area = page.getByTestId('answer-text');
        await area.fill('勾股 $a^2$ 与 $b^2$ 之和 ');
        await area.press('End');
        await page.getByRole('button', { name: 'Σ 符号 ▾' }).click();
        const popover = page.getByTestId('formula-popover');
        expect(await popover.locator('h4').allTextContents()).toEqual(['公式', '运算', '函数', '希腊', '符号']);
        await popover.getByRole('button', { name: 'frac', exact: true }).click();
        await popover.waitFor({ state: 'detached' });
        await page.keyboard.type('c');
        expect(await area.inputValue()).toBe('勾股 $a^2$ 与 $b^2$ 之和 \\frac{c}{}');

        await page.getByRole('tab', { name: 'Markdown 预览' }).click();
        const formulas = page.locator('[data-formula-preview] .katex');
        await expect.poll(() => formulas.count()).toBe(2);
        expect(await formulas.nth(1).evaluate((e) => getComputedStyle(e).cursor)).toBe('pointer');
        await formulas.nth(1).click();
        const dialog = page.getByRole('dialog', { name: '编辑行内公式' });
        await dialog.getByRole('button', { name: '确定' }).waitFor();
        await expect.poll(() => page.evaluate(() => (document.activeElement as { value?: string } | null)?.value)).toBe('b^2');
        await page.keyboard.press('Control+a');
        await page.keyboard.type('b+c');
        await dialog.getByRole('button', { name: '确定' }).click();
        await dialog.waitFor({ state: 'detached' });
        expect(await area.inputValue()).toBe('勾股 $a^2$ 与 $b+c$ 之和 \\frac{c}{}');
        // The field takes its fonts and sounds from the page's own folders, which the build carries.
        expect(
          await page.evaluate(() => {
            const field = customElements.get('math-field') as unknown as { fontsDirectory: string; soundsDirectory: string };
            return [field.fontsDirectory, field.soundsDirectory];
          }),
        ).toEqual(['/fonts', '/sounds']);
        for (const path of ['/fonts/KaTeX_Main-Regular.woff2', '/sounds/plonk.wav', '/sounds/keypress-standard.wav']) {
          expect((await page.request.get(`${app.url}${path}`)).status()).toBe(200);
        }

        await formulas.nth(0).click();
        await page.getByRole('dialog').getByRole('button', { name: '取消' }).waitFor();
        await expect.poll(() => page.evaluate(() => document.activeElement?.tagName)).toBe('MATH-FIELD');
        await page.keyboard.press('Escape');
        await page.getByRole('dialog').waitFor({ state: 'detached' });
        expect(await area.inputValue()).toBe('勾股 $a^2$ 与 $b+c$ 之和 \\frac{c}{}');
      },
      { startIndex: 1 },
    );
  });
});

describe('the stage player with the automation bridge, the assistant and the visualization panel', () => {
  const code = question('q1', '画出增长曲线', { validationType: 'code_execution', codeValidation: { language: 'python' } });
  const text = question('q2', '写出勾股定理', { validationType: 'rubric' });
  const quiz = { id: 'sa', title: '自动化', type: 'quiz', questions: [code, text] };
  const chart = { title: 'Growth', axes: [{ xLabel: 't', traces: [{ chartType: 'line', x: [1, 2, 3], y: [2, 4, 6] }] }] };
  const result = {
    isCorrect: true,
    evaluation: { score: 1 },
    attempt: { id: 'a1', questionId: 'q1', studentAnswer: "print('hi')", isCorrect: true, attemptNumber: 1 },
    runOutput: { stdout: '', stderr: '', exitCode: 0, durationMs: 3, truncated: false },
    // Plot files travel base64-encoded.
    visualizationData: [{ filename: 'growth.ucv.json', contentType: 'ucv', content: Buffer.from(JSON.stringify(chart)).toString('base64') }],
  };
  const responses = {
    read_debug_server_config: { enable: true, port: 9870 },
    get_attempt_history: {
      __byArg: 'questionId',
      answers: { q2: [{ questionId: 'q2', studentAnswer: '旧的作答' }, { questionId: 'q2', studentAnswer: 'a²+b²=c²' }] },
      otherwise: [],
    },
    submit_attempt: result,
  };

  it('takes the question, answer and submission from the bridge, reports its state, hands the latest answer to the assistant and draws the result', async () => {
    await withStage(quiz, responses, async (page) => {
      const lines: string[] = [];
      page.on('console', (m) => lines.push(m.text()));
      const aside = page.locator('aside');
      await aside.getByRole('tab', { name: 'Chat' }).click();
      const mine = aside.getByRole('button', { name: '我的作答' });
      await expect.poll(() => mine.isDisabled()).toBe(true);

      // The latest stored attempt of the question that the bridge opens reaches the assistant.
      // A batch from the bridge brings up the debug tab; back to the chat once it has arrived.
      const received = page.evaluate(() => new Promise((r) => window.addEventListener('debug:command-received', r, { once: true })));
      await queueCommands(page, [['ui_set_question_index', { index: 1 }]]);
      await received;
      await aside.getByRole('tab', { name: 'Chat' }).click();
      await page.getByTestId('answer-text').waitFor();
      await expect.poll(() => mine.isDisabled(), { timeout: 30_000 }).toBe(false);
      await mine.click();
      expect(await page.getByRole('textbox', { name: '消息' }).inputValue()).toBe('我的答案是：\na²+b²=c²');

      // Back to the code question, once its stored attempts are read: the set answer lands in the editor and
      // the mounted player submits it once.
      await queueCommands(page, [['ui_set_question_index', { index: 0 }]]);
      await page.locator('.cm-content').waitFor();
      await expect
        .poll(async () => {
          const loads = (await callsOf(page, 'get_attempt_history')).map((a) => a.questionId);
          return loads.lastIndexOf('q1') > loads.indexOf('q2');
        })
        .toBe(true);
      await queueCommands(page, [
        ['ui_set_answer', { answer: "print('hi')" }],
        ['ui_click_submit', {}],
      ]);
      await expect.poll(() => callsOf(page, 'submit_attempt'), { timeout: 30_000 }).toHaveLength(1);
      expect((await callsOf(page, 'submit_attempt'))[0]).toMatchObject({ questionId: 'q1', stageId: 'sa', courseId: 'c1', studentAnswer: "print('hi')" });
      expect(lines).toContain('[debug-api] UI click-submit dispatched (stageMounted=true)');
      expect(lines.some((l) => l.includes('direct-submit'))).toBe(false);
      await expect.poll(() => page.locator('.cm-content').textContent()).toBe("print('hi')");
      await aside.getByRole('tab', { name: 'Chat' }).click();
      expect(await mine.isDisabled()).toBe(true);

      // The result tab draws the run's chart with the panel and reports it under the question.
      await expect.poll(() => page.getByTestId('stage-player').getByRole('tab', { selected: true }).textContent()).toBe('可视化输出');
      await expect.poll(() => page.locator('[data-viz-view="ucv"] .main-svg').count(), { timeout: 30_000 }).toBeGreaterThan(0);
      await expect.poll(() => callsOf(page, 'push_viz_result'), { timeout: 30_000 }).toHaveLength(1);
      expect((await callsOf(page, 'push_viz_result'))[0].questionId).toBe('q1');

      // The bridge's snapshots carry the player's and the editor's parts.
      const components = async () => {
        const pushes = await callsOf(page, 'push_debug_state');
        return pushes.length === 0 ? null : JSON.parse(pushes.at(-1)!.json as string).components;
      };
      await expect.poll(components, { timeout: 30_000 }).toMatchObject({
        StagePlayer: { currentQuestionIndex: 0, answer: "print('hi')", submitting: false, submitError: null },
        AnswerEditor: { source: "print('hi')", activeTab: 'viz' },
      });
      await screenshot(page, 'stage-automation-visualization');
    });
  });
});
