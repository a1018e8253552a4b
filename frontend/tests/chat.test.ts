import { beforeEach, describe, expect, it, vi } from 'vitest';
import { Channel } from '@/bridge';
import { openReference, plainTextSummary, questionReference, referencedQuestionIds } from '@/lib/questionRef';
import { chatErrorText, chatHistory, useChatStore, type ChatMessage } from '@/stores/chat';
import { useCoursesStore, type Course, type Stage } from '@/stores/courses';
import { backend, calls, deferred, reject } from './backend';

vi.mock('@/bridge', async (importOriginal) => ({ ...(await importOriginal<object>()), invoke: vi.fn() }));

const initial = { chat: useChatStore.getState(), courses: useCoursesStore.getState() };

const stage: Stage = {
  id: 's1',
  title: 'Loops',
  type: 'practice',
  questions: [
    { id: 'q1', content: '# Sum **1..n**', hints: [{ level: 1, content: 'use a loop' }], difficulty: 2 },
    { id: 'q2', content: 'Reverse a list' },
  ],
};
const course = (id: string): Course => ({
  id,
  title: `Course ${id}`,
  description: '',
  version: '1',
  author: 'a',
  createdAt: '',
  language: 'python',
  modules: [{ id: 'm1', title: 'M', stages: [stage] }],
});

/** A chat_stream call held open, whose events the test sends. */
function streams() {
  const open: { channel: Channel<unknown>; args: Record<string, unknown>; done: ReturnType<typeof deferred<null>> }[] = [];
  const stream = (args: Record<string, unknown>) => {
    const done = deferred<null>();
    open.push({ channel: args.onEvent as Channel<unknown>, args, done });
    return done.promise;
  };
  return { open, stream };
}

const records: Record<string, string> = {};
const key = (args: Record<string, unknown>) => `${args.courseId ?? ''}/${args.recordName}`;
const recordCommands = {
  read_course_record: (args: Record<string, unknown>) => records[key(args)] ?? null,
  write_course_record: (args: Record<string, unknown>) => {
    records[key(args)] = args.content as string;
    return null;
  },
  delete_course_record: (args: Record<string, unknown>) => {
    delete records[key(args)];
    return null;
  },
  cancel_chat: null,
};
const settle = () => new Promise((r) => setTimeout(r, 0));
const chat = () => useChatStore.getState();
const stored = (courseId: string) => JSON.parse(records[`${courseId}/chat_history`] ?? 'null') as ChatMessage[] | null;

beforeEach(() => {
  useChatStore.setState(initial.chat, true);
  useCoursesStore.setState(initial.courses, true);
  for (const k of Object.keys(records)) delete records[k];
});

describe('chat texts', () => {
  it.each([
    ['Request timed   out', '请求超时：AI 服务响应过慢或网络不畅，请稍后重试。'],
    ['TIME OUT', '请求超时：AI 服务响应过慢或网络不畅，请稍后重试。'],
    ['服务超时', '请求超时：AI 服务响应过慢或网络不畅，请稍后重试。'],
    ['connect ECONNREFUSED 127.0.0.1', '网络不可用：无法连接到 AI 服务，请检查网络后重试。'],
    ['DNS lookup', '网络不可用：无法连接到 AI 服务，请检查网络后重试。'],
    ['连接被重置', '网络不可用：无法连接到 AI 服务，请检查网络后重试。'],
    ['401 unauthorized', '401 unauthorized'],
  ])('maps %j', (message, text) => expect(chatErrorText(message)).toBe(text));

  it('keeps the last 16 user and assistant messages, starting at a user message', () => {
    const msgs: ChatMessage[] = Array.from({ length: 20 }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', content: String(i) }));
    expect(chatHistory(msgs).map((m) => m.content)).toEqual(['4', '5', '6', '7', '8', '9', '10', '11', '12', '13', '14', '15', '16', '17', '18', '19']);
    const odd = [{ role: 'assistant', content: 'a' }, { role: 'tool', content: 't' }, ...msgs.slice(0, 15)];
    expect(chatHistory(odd)[0]).toEqual({ role: 'user', content: '0' });
    // The 16th from the end is an assistant message: 15 are sent.
    expect(chatHistory(msgs.slice(0, 17)).length).toBe(15);
  });

  it('summarises Markdown and builds and collects references', () => {
    expect(plainTextSummary('## Title\n> quote with ![alt](x.png) and [link](u) `code` **bold** __u__', 200)).toBe('Title quote with alt and link code bold u');
    expect(plainTextSummary('abcdefghij', 4)).toBe('abcd…');
    expect(questionReference('q1', '# Sum **1..n**')).toBe('[@q/q1: Sum 1..n]');
    expect(referencedQuestionIds('[@q/a.1: x] [@q/b_2: y] [@q/a.1: z] [@q/bad id: w]')).toEqual(['a.1', 'b_2']);
  });

  it.each([
    ['@q/', 3, { start: 0, query: '' }],
    ['see @q/lo', 9, { start: 4, query: 'lo' }],
    ['x@q/', 4, null],
    ['1@q/', 4, null],
    ['@q/ab cd', 8, { start: 0, query: 'ab' }],
    ['@q/ab cd', 5, { start: 0, query: 'ab' }],
    ['mail@x', 6, null],
  ])('open reference in %j at %d', (text, caret, expected) => {
    expect(openReference(text, caret)).toEqual(expected);
  });
});

describe('chat store', () => {
  it('streams an answer, sends history and context, and saves the thread under its course', async () => {
    const { open, stream } = streams();
    backend({ ...recordCommands, chat_stream: stream });
    useCoursesStore.setState({
      currentCourse: course('c1'),
      currentStage: stage,
      currentQuestion: stage.questions[0],
      lastAttemptResult: { runOutput: { stdout: 'out', stderr: 'err' } },
    });
    chat().setLatestAnswer('q1', { studentAnswer: '42' });
    const sending = chat().sendMessage('hi [@q/q2: Reverse a list]', { referencedQuestionIds: ['q2', 'q9'] });
    expect(chat()).toMatchObject({ isProcessing: true, pipelineStage: '思考中...', messages: [{ role: 'user', content: 'hi [@q/q2: Reverse a list]' }] });
    await settle();
    const { channel, args, done } = open[0];
    expect(args.toolsJson).toBe('[]');
    expect(JSON.parse(args.messagesJson as string)).toEqual([{ role: 'user', content: 'hi [@q/q2: Reverse a list]' }]);
    expect(JSON.parse(args.contextJson as string)).toEqual({
      app: 'calivorn-self-teaching',
      courseId: 'c1',
      courseTitle: 'Course c1',
      stageId: 's1',
      stageTitle: 'Loops',
      questionId: 'q1',
      questionContent: '# Sum **1..n**',
      questionHints: ['use a loop'],
      difficulty: 2,
      latestStudentAnswer: '42',
      lastRunOutput: 'out\n[stderr]\nerr',
      referencedQuestions: [{ id: 'q2', content: 'Reverse a list', hints: [] }],
    });
    // A second send while the first runs changes nothing.
    await chat().sendMessage('again');
    expect(chat().messages).toHaveLength(1);

    channel.onmessage({ type: 'token', token: 'Hel' });
    channel.onmessage({ type: 'tool_call' });
    channel.onmessage({ type: 'token', token: 'lo' });
    expect(chat().messages.at(-1)).toEqual({ role: 'assistant', content: 'Hello' });
    channel.onmessage({ type: 'done' });
    expect(chat()).toMatchObject({ isProcessing: false, pipelineStage: null });
    done.resolve(null);
    await sending;
    expect(stored('c1')).toEqual([
      { role: 'user', content: 'hi [@q/q2: Reverse a list]' },
      { role: 'assistant', content: 'Hello' },
    ]);
  });

  it('shows an empty answer for a bare "done", keeps a partial answer before an error, and maps failed calls', async () => {
    const { open, stream } = streams();
    backend({ ...recordCommands, chat_stream: stream });
    const first = chat().sendMessage('a');
    await settle();
    open[0].channel.onmessage({ type: 'done' });
    open[0].done.resolve(null);
    await first;
    expect(chat().messages.at(-1)).toEqual({ role: 'assistant', content: '' });
    expect(stored('')).toHaveLength(2);

    const second = chat().sendMessage('b');
    await settle();
    open[1].channel.onmessage({ type: 'token', token: 'part' });
    open[1].channel.onmessage({ type: 'error', message: 'quota' });
    expect(chat().error).toBe('quota');
    expect(chat().messages.slice(-2)).toEqual([{ role: 'assistant', content: 'part' }, { role: 'assistant', content: '错误: quota' }]);
    open[1].done.resolve(null);
    await second;
    expect(stored('')?.at(-1)).toEqual({ role: 'assistant', content: '错误: quota' });

    const third = chat().sendMessage('c');
    await settle();
    open[2].done.reject('socket: connection refused');
    await third;
    expect(chat()).toMatchObject({ isProcessing: false, error: '网络不可用：无法连接到 AI 服务，请检查网络后重试。' });
    expect(chat().messages.at(-1)?.content).toBe('错误: 网络不可用：无法连接到 AI 服务，请检查网络后重试。');
    // The failed call is not saved.
    expect(stored('')).toHaveLength(5);
  });

  it('keeps an answer that streams across a course switch in the thread it started in', async () => {
    const { open, stream } = streams();
    records['c1/chat_history'] = JSON.stringify([{ role: 'user', content: 'old' }, { role: 'assistant', content: 'older' }]);
    records['c2/chat_history'] = JSON.stringify([{ role: 'user', content: 'c2 thread' }]);
    backend({ ...recordCommands, chat_stream: stream });
    useCoursesStore.setState({ currentCourse: course('c1') });
    await chat().loadThread('c1');
    const sending = chat().sendMessage('q');
    await settle();
    open[0].channel.onmessage({ type: 'token', token: 'one ' });

    useCoursesStore.setState({ currentCourse: course('c2') });
    await chat().loadThread('c2');
    open[0].channel.onmessage({ type: 'token', token: 'two' });
    expect(chat().messages).toEqual([{ role: 'user', content: 'c2 thread' }]);

    // Back on the first course, the live thread is shown and keeps streaming.
    await chat().loadThread('c1');
    expect(chat().messages.at(-1)).toEqual({ role: 'assistant', content: 'one two' });
    await chat().loadThread('c2');
    open[0].channel.onmessage({ type: 'done' });
    open[0].done.resolve(null);
    await sending;
    expect(stored('c1')?.map((m) => m.content)).toEqual(['old', 'older', 'q', 'one two']);
    expect(stored('c2')).toEqual([{ role: 'user', content: 'c2 thread' }]);
    expect(chat().messages).toEqual([{ role: 'user', content: 'c2 thread' }]);
  });

  it('drops the events of a cancelled send so that they never touch a later answer', async () => {
    const { open, stream } = streams();
    backend({ ...recordCommands, chat_stream: stream });
    const first = chat().sendMessage('one');
    await settle();
    chat().cancelProcessing();
    expect(chat()).toMatchObject({ isProcessing: false, pipelineStage: null });
    expect(calls().some(([cmd]) => cmd === 'cancel_chat')).toBe(true);
    const second = chat().sendMessage('two');
    await settle();
    open[1].channel.onmessage({ type: 'token', token: 'answer two' });
    open[0].channel.onmessage({ type: 'token', token: 'late' });
    open[0].channel.onmessage({ type: 'done' });
    expect(chat().isProcessing).toBe(true);
    expect(chat().messages.map((m) => m.content)).toEqual(['one', 'two', 'answer two']);
    open[0].done.resolve(null);
    await first;
    open[1].channel.onmessage({ type: 'done' });
    open[1].done.resolve(null);
    await second;
    expect(stored('')?.map((m) => m.content)).toEqual(['one', 'two', 'answer two']);
  });

  it('loads only stored lists, ignores a stale read, and clears a thread even when the delete fails', async () => {
    const slow = deferred<string>();
    backend({
      ...recordCommands,
      read_course_record: (args: Record<string, unknown>) => (args.courseId === 'slow' ? slow.promise : recordCommands.read_course_record(args)),
      delete_course_record: reject('denied'),
    });
    records['c1/chat_history'] = '{"not":"a list"}';
    records['c2/chat_history'] = JSON.stringify([{ role: 'user', content: 'x' }]);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await chat().loadThread('c1');
    expect(chat().messages).toEqual([]);
    const stale = chat().loadThread('slow');
    await chat().loadThread('c2');
    slow.resolve(JSON.stringify([{ role: 'user', content: 'stale' }]));
    await stale;
    expect(chat().messages).toEqual([{ role: 'user', content: 'x' }]);
    await chat().clearThread('c2');
    expect(chat().messages).toEqual([]);
    expect(warn).toHaveBeenCalledWith('[chat] clearThread failed:', 'denied');
  });
});
