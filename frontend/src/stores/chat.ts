import { create } from 'zustand';
import { Channel, invoke } from '@/bridge';
import { invokeChecked, isString, nullable } from '@/lib/replies';
import { useCoursesStore, type Question } from './courses';

export interface ChatMessage {
  role: string;
  content: string;
  debugSnapshot?: string;
}

export interface StoredAttempt {
  studentAnswer?: string;
  [key: string]: unknown;
}

type ChatEvent = { type: 'token'; token: string } | { type: 'tool_call' } | { type: 'done' } | { type: 'error'; message: string };

interface ChatState {
  messages: ChatMessage[];
  isProcessing: boolean;
  pipelineStage: string | null;
  error: string | null;
  _latestAnswerByQuestion: Record<string, StoredAttempt>;
  /** Course whose thread the list shows (null: the global thread); undefined until a thread is loaded. */
  threadCourseId: string | null | undefined;

  sendMessage: (text: string, options?: { referencedQuestionIds?: string[] }) => Promise<void>;
  cancelProcessing: () => void;
  loadThread: (courseId: string | null) => Promise<void>;
  clearThread: (courseId: string | null) => Promise<void>;
  setLatestAnswer: (questionId: string, attempt: StoredAttempt | null) => void;
}

const RECORD = 'chat_history';
const HISTORY_LIMIT = 16;

/** The learner's wording for a failed chat call. */
export function chatErrorText(message: string): string {
  if (/time\s*out|timed\s*out/i.test(message) || message.includes('超时')) {
    return '请求超时：AI 服务响应过慢或网络不畅，请稍后重试。';
  }
  const lower = message.toLowerCase();
  if (['econnrefused', 'enotfound', 'dns', 'connect', 'network', '网络', '连接'].some((w) => lower.includes(w))) {
    return '网络不可用：无法连接到 AI 服务，请检查网络后重试。';
  }
  return message;
}

/** The last 16 user and assistant messages, starting with a user message. */
export function chatHistory(messages: ChatMessage[]): ChatMessage[] {
  const kept = messages.filter((m) => m.role === 'user' || m.role === 'assistant').slice(-HISTORY_LIMIT);
  const first = kept.findIndex((m) => m.role === 'user');
  return first < 0 ? [] : kept.slice(first).map(({ role, content }) => ({ role, content }));
}

const hintTexts = (q: Question) => (Array.isArray(q.hints) ? q.hints.map((h: { content?: unknown }) => String(h?.content ?? '')) : []);

/** The context record sent with a message; a key is present only when its value is. */
export function chatContext(referenced: Question[], latest: Record<string, StoredAttempt>): Record<string, unknown> {
  const { currentCourse, currentStage, currentQuestion, lastAttemptResult } = useCoursesStore.getState();
  const ctx: Record<string, unknown> = { app: 'calivorn-self-teaching' };
  if (currentCourse) {
    ctx.courseId = currentCourse.id;
    if (currentCourse.title) ctx.courseTitle = currentCourse.title;
    if (currentCourse.description) ctx.courseDescription = currentCourse.description;
  }
  if (currentStage) {
    ctx.stageId = currentStage.id;
    ctx.stageTitle = currentStage.title;
  }
  if (currentQuestion) {
    ctx.questionId = currentQuestion.id;
    ctx.questionContent = currentQuestion.content;
    const hints = hintTexts(currentQuestion);
    if (hints.length > 0) ctx.questionHints = hints;
    if (typeof currentQuestion.difficulty === 'number') ctx.difficulty = currentQuestion.difficulty;
    const answer = latest[currentQuestion.id]?.studentAnswer;
    if (answer) ctx.latestStudentAnswer = answer;
  }
  const run = (lastAttemptResult as { runOutput?: { stdout?: string; stderr?: string } } | null)?.runOutput;
  const parts = [run?.stdout ? run.stdout : null, run?.stderr ? `[stderr]\n${run.stderr}` : null].filter(Boolean);
  if (parts.length > 0) ctx.lastRunOutput = parts.join('\n');
  if (referenced.length > 0) {
    ctx.referencedQuestions = referenced.map((q) => ({ id: q.id, content: q.content, hints: hintTexts(q), difficulty: q.difficulty }));
  }
  return ctx;
}

// Threads with a send in flight. A send belongs to the thread it started in: its events and its save go
// there, whichever thread the list shows by then, and the list follows them only while it shows that
// thread. Loading a thread that has a send in flight shows the live list instead of the stored one.
interface Send {
  key: string;
  courseId: string | null;
  /** Set by cancel (its events are dropped) or by clearing its thread (its events and save are dropped). */
  cancelled: boolean;
  detached: boolean;
}
const live = new Map<string, ChatMessage[]>();
const running = new Set<Send>();
let activeSend: Send | null = null;
let generation = 0;

const threadKey = (courseId: string | null) => (courseId === null ? '\u0000global' : `c:${courseId}`);

export const useChatStore = create<ChatState>()((set, get) => {
  const shows = (send: Send) => get().threadCourseId !== undefined && threadKey(get().threadCourseId ?? null) === send.key;

  /** Changes the thread of a send, and the list when it shows that thread. */
  const updateThread = (send: Send, change: (messages: ChatMessage[]) => ChatMessage[]) => {
    if (send.detached) return;
    const next = change(live.get(send.key) ?? []);
    live.set(send.key, next);
    if (shows(send)) set({ messages: next });
  };

  const finish = (send: Send) => {
    running.delete(send);
    if (![...running].some((s) => s.key === send.key)) live.delete(send.key);
  };

  const release = (send: Send, error?: string) => {
    if (activeSend !== send) return;
    activeSend = null;
    set({ isProcessing: false, pipelineStage: null, ...(error !== undefined && shows(send) ? { error } : {}) });
  };

  return {
    messages: [],
    isProcessing: false,
    pipelineStage: null,
    error: null,
    _latestAnswerByQuestion: {},
    threadCourseId: undefined,

    sendMessage: async (text, options) => {
      if (get().isProcessing) return;
      const courses = useCoursesStore.getState();
      const shown = get().threadCourseId;
      const courseId = shown !== undefined ? shown : (courses.currentCourse?.id ?? null);
      const send: Send = { key: threadKey(courseId), courseId, cancelled: false, detached: false };
      const messages = [...get().messages, { role: 'user', content: text }];
      running.add(send);
      activeSend = send;
      live.set(send.key, messages);
      set({ isProcessing: true, error: null, pipelineStage: '思考中...', messages, threadCourseId: courseId });

      const stageQuestions = courses.currentStage?.questions ?? [];
      const referenced = (options?.referencedQuestionIds ?? [])
        .map((id) => stageQuestions.find((q) => q.id === id))
        .filter((q): q is Question => q !== undefined);
      const context = chatContext(referenced, get()._latestAnswerByQuestion);

      let answer = '';
      const channel = new Channel<ChatEvent>();
      channel.onmessage = (event) => {
        if (send.cancelled) return;
        switch (event.type) {
          case 'token':
            answer += event.token;
            updateThread(send, (list) =>
              list.at(-1)?.role === 'assistant'
                ? [...list.slice(0, -1), { ...list[list.length - 1], content: answer }]
                : [...list, { role: 'assistant', content: answer }],
            );
            break;
          case 'done':
            updateThread(send, (list) => (list.at(-1)?.role === 'assistant' ? list : [...list, { role: 'assistant', content: '' }]));
            release(send);
            break;
          case 'error':
            updateThread(send, (list) => [...list, { role: 'assistant', content: `错误: ${event.message}` }]);
            release(send, event.message);
            break;
        }
      };

      try {
        await invoke('chat_stream', {
          messagesJson: JSON.stringify(chatHistory(messages)),
          toolsJson: '[]',
          contextJson: JSON.stringify(context),
          onEvent: channel,
        });
      } catch (reason) {
        const mapped = chatErrorText(reason instanceof Error ? reason.message : String(reason));
        if (!send.cancelled) updateThread(send, (list) => [...list, { role: 'assistant', content: `错误: ${mapped}` }]);
        release(send, mapped);
        finish(send);
        return;
      }
      if (!send.detached) {
        try {
          await invoke('write_course_record', { courseId: send.courseId, recordName: RECORD, content: JSON.stringify(live.get(send.key) ?? []) });
        } catch (reason) {
          console.warn('[chat] saveThread failed:', reason);
        }
      }
      finish(send);
    },

    cancelProcessing: () => {
      invoke('cancel_chat').catch((reason: unknown) => console.warn('[chat] cancel_chat failed:', reason));
      if (activeSend) activeSend.cancelled = true;
      activeSend = null;
      set({ isProcessing: false, pipelineStage: null });
    },

    loadThread: async (courseId) => {
      const gen = ++generation;
      const key = threadKey(courseId);
      const inFlight = live.get(key);
      set({ messages: inFlight ?? [], error: null, threadCourseId: courseId });
      if (inFlight) return;
      try {
        const text = await invokeChecked('read_course_record', nullable(isString), { courseId, recordName: RECORD });
        if (gen !== generation || !text) return;
        const parsed: unknown = JSON.parse(text);
        if (Array.isArray(parsed)) set({ messages: parsed as ChatMessage[] });
      } catch (reason) {
        console.warn('[chat] loadThread failed:', reason);
      }
    },

    clearThread: async (courseId) => {
      ++generation;
      const key = threadKey(courseId);
      for (const send of running) if (send.key === key) send.detached = true;
      live.delete(key);
      try {
        await invoke('delete_course_record', { courseId, recordName: RECORD });
      } catch (reason) {
        console.warn('[chat] clearThread failed:', reason);
      }
      set({ messages: [], error: null, threadCourseId: courseId });
    },

    setLatestAnswer: (questionId, attempt) => {
      const next = { ...get()._latestAnswerByQuestion };
      if (attempt) next[questionId] = attempt;
      else delete next[questionId];
      set({ _latestAnswerByQuestion: next });
    },
  };
});
