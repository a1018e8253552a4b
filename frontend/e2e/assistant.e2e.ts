import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { closeChecked, fakeCalls, openApp, queueCommands, screenshot, servedBrowser, type OpenedPage, type OpenOptions } from './support';

const env = servedBrowser(fileURLToPath(new URL('../dist', import.meta.url)));

const course = (id: string) => ({
  id,
  title: `课程 ${id}`,
  description: '',
  version: '1',
  author: 'a',
  createdAt: '',
  language: 'python',
  modules: [
    {
      id: 'm1',
      title: 'M',
      stages: [
        {
          id: 's1',
          title: 'Loops',
          type: 'practice',
          questions: [
            { id: 'q1', content: '求 **1..n** 的和', hints: [{ level: 1, content: '用循环' }], difficulty: 2 },
            { id: 'q2', content: 'Reverse a list' },
          ],
        },
      ],
    },
  ],
});

export const COURSE_RESPONSES = {
  list_courses: [{ id: 'c1', title: '课程 c1', version: '1', author: 'a' }],
  // Any course id answers the same outline under that id.
  get_course: { __call: `(args) => Object.assign(${JSON.stringify(course('c'))}, { id: args.courseId, title: '课程 ' + args.courseId })` },
  get_progress: { completedStages: [], completedQuestions: [], currentStageId: null, lastAccessedAt: null, stats: { completedStages: 0, totalStages: 1 } },
};

type Fake = {
  chatStreams: { args: Record<string, string>; send: (e: unknown) => void; resolve: () => void }[];
  records: Record<string, string>;
};

/** Runs commands through the bridge, which then shows the debug tab, and goes back to the chat. */
async function runCommands(page: Page, commands: [string, unknown][]) {
  const received = page.evaluate(() => new Promise((resolve) => window.addEventListener('debug:command-received', resolve, { once: true })));
  await queueCommands(page, commands);
  await received;
  await page.locator('aside').getByRole('tab', { name: 'Chat' }).click();
}

const stream = (page: Page, index: number, event: unknown) =>
  page.evaluate(([i, e]) => (window as unknown as { __fake: Fake }).__fake.chatStreams[i as number].send(e), [index, event] as const);
const finish = (page: Page, index: number) => page.evaluate((i) => (window as unknown as { __fake: Fake }).__fake.chatStreams[i].resolve(), index);
const streamArgs = (page: Page, index: number) => page.evaluate((i) => (window as unknown as { __fake: Fake }).__fake.chatStreams[i]?.args ?? null, index);
const records = (page: Page) => page.evaluate(() => (window as unknown as { __fake: Fake }).__fake.records);
const poll = <T>(fn: () => Promise<T>) => expect.poll(fn, { timeout: 30_000, interval: 100 });

// Answers given as function source ({__call: text}) are installed by script; the rest travel as JSON.
function scenarioScript(responses: Record<string, unknown>): string {
  const calls = Object.entries(responses)
    .filter(([, v]) => v && typeof v === 'object' && '__call' in (v as object))
    .map(([k, v]) => `window.__fake.responses[${JSON.stringify(k)}] = { __call: ${(v as { __call: string }).__call} };`);
  return calls.join('\n');
}

async function withAssistant(options: OpenOptions & { responses?: Record<string, unknown> }, body: (page: Page, opened: OpenedPage) => Promise<void>) {
  const responses = { ...COURSE_RESPONSES, ...(options.responses ?? {}) };
  const plain = Object.fromEntries(Object.entries(responses).filter(([, v]) => !(v && typeof v === 'object' && '__call' in (v as object))));
  const opened = await openApp(env.browser, env.url, {
    ...options,
    scenario: { ...(options.scenario ?? {}), responses: { ...plain, ...(options.scenario?.responses ?? {}) } },
    initScript: `${scenarioScript(responses)}\n${options.initScript ?? ''}`,
  });
  await opened.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: env.url });
  try {
    await body(opened.page, opened);
  } finally {
    await closeChecked(opened);
  }
}

const aside = (page: Page) => page.locator('aside');
const input = (page: Page) => page.getByRole('textbox', { name: '消息' });
const bubbles = (page: Page) => aside(page).locator('[data-role]').evaluateAll((els) => els.map((e) => `${e.getAttribute('data-role')}:${(e.firstElementChild as HTMLElement).innerText.trim()}`));

describe('assistant panel', () => {
  it('shows the empty state without a course, with prompts only when the LLM is configured', async () => {
    await withAssistant({}, async (page) => {
      await aside(page).getByText('未绑定课程（提问将进入全局对话）').waitFor();
      await aside(page).getByText('学习助手').waitFor();
      await aside(page).getByText('向我提问编程与课程相关的问题').waitFor();
      await aside(page).getByText('请先点击工具栏齿轮图标配置 LLM 服务').waitFor();
      expect(await aside(page).getByRole('button', { name: '什么是递归？' }).count()).toBe(0);
      expect(await aside(page).getByRole('tab', { name: 'Chat' }).getAttribute('aria-selected')).toBe('true');
    });
    await withAssistant(
      { scenario: { responses: { read_llm_config: { provider: 'ollama', base_url: '', api_key: '', model: 'm' } } } },
      async (page) => {
        await aside(page).getByRole('button', { name: '什么是递归？' }).click();
        await poll(() => streamArgs(page, 0)).not.toBeNull();
        expect(JSON.parse((await streamArgs(page, 0))!.messagesJson)).toEqual([{ role: 'user', content: '什么是递归？' }]);
      },
    );
  });

  it('streams, stops, copies and clears the global thread', async () => {
    await withAssistant({}, async (page) => {
      await input(page).fill('  你好  ');
      await input(page).press('Enter');
      await poll(() => streamArgs(page, 0)).not.toBeNull();
      const args = (await streamArgs(page, 0))!;
      expect(args.toolsJson).toBe('[]');
      expect(JSON.parse(args.contextJson)).toEqual({ app: 'calivorn-self-teaching' });
      await aside(page).getByText('思考中...').first().waitFor();
      expect(await aside(page).getByRole('button', { name: '发送' }).getAttribute('title')).toBe('上一条消息处理中...');
      await stream(page, 0, { type: 'token', token: '**你好**，' });
      await stream(page, 0, { type: 'token', token: '有什么问题？' });
      await aside(page).locator('[data-role="assistant"] strong').getByText('你好').waitFor();
      await stream(page, 0, { type: 'done' });
      await finish(page, 0);
      await poll(() => records(page)).toEqual({
        '/chat_history': JSON.stringify([
          { role: 'user', content: '你好' },
          { role: 'assistant', content: '**你好**，有什么问题？' },
        ]),
      });
      expect(await bubbles(page)).toEqual(['user:你好', 'assistant:你好，有什么问题？']);
      await screenshot(page, 'assistant-chat');

      // Stop: the stop button cancels, and the late events of that send are not shown.
      await input(page).fill('再来');
      await aside(page).getByRole('button', { name: '发送' }).click();
      await poll(() => streamArgs(page, 1)).not.toBeNull();
      await aside(page).getByRole('button', { name: '停止' }).click();
      await poll(async () => (await fakeCalls(page)).some((c) => c.cmd === 'cancel_chat')).toBe(true);
      expect(await aside(page).getByRole('button', { name: '停止' }).count()).toBe(0);
      await stream(page, 1, { type: 'token', token: 'late' });
      await finish(page, 1);
      await poll(async () => JSON.parse((await records(page))['/chat_history']).length).toBe(3);

      await aside(page).getByRole('button', { name: '复制对话' }).click();
      await aside(page).getByText('已复制', { exact: true }).waitFor();
      expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
        '[User]\n你好\n\n---\n\n[Assistant]\n**你好**，有什么问题？\n\n---\n\n[User]\n再来',
      );

      page.once('dialog', (dialog) => {
        expect(dialog.message()).toBe('确定清空当前课程的历史对话？此操作不可撤销。');
        void dialog.accept();
      });
      await aside(page).getByRole('button', { name: '清空' }).click();
      await aside(page).getByText('学习助手').waitFor();
      expect(await records(page)).toEqual({});
    });
  });

  it('keeps per-course threads across course switches mid-stream and page reloads', async () => {
    await withAssistant({ scenario: { records: { 'c2/chat_history': JSON.stringify([{ role: 'user', content: 'c2 旧消息' }]) } } }, async (page) => {
      await runCommands(page, [['course_select', { courseId: 'c1' }]]);
      await aside(page).getByText('当前课程：课程 c1').waitFor();
      await input(page).fill('第一问');
      await input(page).press('Enter');
      await poll(() => streamArgs(page, 0)).not.toBeNull();
      await stream(page, 0, { type: 'token', token: '答案' });

      await runCommands(page, [['course_select', { courseId: 'c2' }]]);
      await aside(page).getByText('当前课程：课程 c2').waitFor();
      await poll(() => bubbles(page)).toEqual(['user:c2 旧消息']);
      await stream(page, 0, { type: 'token', token: '继续' });
      await stream(page, 0, { type: 'done' });
      await finish(page, 0);
      await poll(async () => (await records(page))['c1/chat_history']).toBe(
        JSON.stringify([
          { role: 'user', content: '第一问' },
          { role: 'assistant', content: '答案继续' },
        ]),
      );
      expect(await bubbles(page)).toEqual(['user:c2 旧消息']);
      expect((await records(page))['c2/chat_history']).toBe(JSON.stringify([{ role: 'user', content: 'c2 旧消息' }]));

      await page.reload();
      await page.getByRole('navigation').waitFor();
      await runCommands(page, [['course_select', { courseId: 'c1' }]]);
      await aside(page).getByText('当前课程：课程 c1').waitFor();
      await poll(() => bubbles(page)).toEqual(['user:第一问', 'assistant:答案继续']);
    });
  });

  it('references questions with @q/, inserts hints and templates, and sends the context', async () => {
    // The settings view stays up: the stage's player, which would open a question, is not shown.
    const storage = { 'calivorn-self-teaching:sidebar-tab': 'debug', 'calivorn-self-teaching:app-view:v1': 'settings' };
    await withAssistant({ storage }, async (page) => {
      await runCommands(page, [
        ['course_select', { courseId: 'c1' }],
        ['course_select_stage', { stageId: 's1' }],
      ]);
      await aside(page).getByText('当前课程：课程 c1').waitFor();
      expect(await page.evaluate(() => localStorage.getItem('calivorn-self-teaching:sidebar-tab'))).toBe('chat');

      await input(page).fill('看 1@q/');
      expect(await aside(page).getByRole('listbox').count()).toBe(0);
      await input(page).fill('看 @q/');
      expect(await aside(page).getByRole('option').allInnerTexts()).toEqual(['q1 求 1..n 的和', 'q2 Reverse a list']);
      await input(page).press('ArrowDown');
      await input(page).press('ArrowDown');
      await input(page).press('ArrowUp');
      await input(page).press('Enter');
      expect(await input(page).inputValue()).toBe('看 [@q/q2: Reverse a list] ');
      // The pick places the caret on the next frame, which comes late on a busy machine.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(done)));
      await input(page).pressSequentially('和 @q/zz');
      expect(await aside(page).getByRole('listbox').count()).toBe(0);
      await input(page).fill('看 [@q/q2: Reverse a list] 和 [@q/q2: x] [@q/q9: y]');

      await aside(page).getByRole('button', { name: '提问模板' }).click();
      await aside(page).getByRole('menuitem', { name: '总结一下这类问题的通用解法' }).click();
      expect(await input(page).inputValue()).toBe('看 [@q/q2: Reverse a list] 和 [@q/q2: x] [@q/q9: y]总结一下这类问题的通用解法');
      expect(await aside(page).getByRole('button', { name: '引用当前题' }).isDisabled()).toBe(true);
      expect(await aside(page).getByRole('button', { name: '我的作答' }).isDisabled()).toBe(true);
      await input(page).press('Enter');
      await poll(() => streamArgs(page, 0)).not.toBeNull();
      const context = JSON.parse((await streamArgs(page, 0))!.contextJson);
      expect(context).toEqual({
        app: 'calivorn-self-teaching',
        courseId: 'c1',
        courseTitle: '课程 c1',
        stageId: 's1',
        stageTitle: 'Loops',
        referencedQuestions: [{ id: 'q2', content: 'Reverse a list', hints: [] }],
      });
      expect(await input(page).inputValue()).toBe('');
      await stream(page, 0, { type: 'error', message: '请先配置 LLM API Key（点击工具栏齿轮图标）' });
      await aside(page).getByRole('alert').getByText('请先配置 LLM API Key（点击工具栏齿轮图标）').waitFor();
      await aside(page).getByText('错误: 请先配置 LLM API Key（点击工具栏齿轮图标）').waitFor();
    });
  });
});
