import Check from 'lucide-react/icons/check';
import Copy from 'lucide-react/icons/copy';
import Loader2 from 'lucide-react/icons/loader-circle';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Button } from '@/components/ui/button';
import { Markdown } from '@/lazy';
import { plainTextSummary } from '@/lib/questionRef';
import { useChatStore, type ChatMessage } from '@/stores/chat';
import { useCoursesStore } from '@/stores/courses';
import { llmConfigured, useSettingsStore } from '@/stores/settings';
import { ChatInput } from './ChatInput';

const ROLE_HEADER: Record<string, string> = { user: '[User]', assistant: '[Assistant]' };

/** The conversation as plain text for the clipboard. */
export function conversationText(messages: ChatMessage[]): string {
  return messages
    .map((m) => {
      const body = `${ROLE_HEADER[m.role] ?? '[Tool]'}\n${m.content}`;
      return m.debugSnapshot ? `${body}\n\n[Debug Snapshot]\n${m.debugSnapshot}` : body;
    })
    .join('\n\n---\n\n');
}

/** A button that copies a text and says "已复制" for a while after; clipboard failures are silent. */
function useCopied(ms: number): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false);
  const copy = (text: string) => {
    navigator.clipboard.writeText(text).then(
      () => {
        setCopied(true);
        setTimeout(() => setCopied(false), ms);
      },
      () => {},
    );
  };
  return [copied, copy];
}

function MessageBubble({ message, processing }: { message: ChatMessage; processing: boolean }) {
  const [copied, copy] = useCopied(1500);
  const [showDebug, setShowDebug] = useState(false);
  const user = message.role === 'user';
  const assistant = message.role === 'assistant';
  return (
    <div className={`group flex flex-col ${user ? 'items-end' : 'items-start'}`} data-role={message.role}>
      <div
        className={`max-w-[85%] rounded-lg px-3 py-2 text-sm ${user ? 'whitespace-pre-wrap bg-primary text-primary-foreground' : assistant ? 'bg-muted' : 'bg-muted/50 text-xs whitespace-pre-wrap'}`}
      >
        {assistant ? (
          message.content === '' ? (
            processing ? (
              <span className="flex items-center gap-1 text-muted-foreground">
                <Loader2 className="size-3 animate-spin" />
                思考中...
              </span>
            ) : (
              '...'
            )
          ) : (
            <Markdown content={message.content} />
          )
        ) : (
          message.content
        )}
        {assistant && message.debugSnapshot && (
          <div className="mt-1">
            <button type="button" className="text-xs text-muted-foreground underline" onClick={() => setShowDebug((v) => !v)}>
              调试信息
            </button>
            {showDebug && <pre className="mt-1 max-h-48 overflow-auto rounded bg-background p-2 text-xs">{message.debugSnapshot}</pre>}
          </div>
        )}
      </div>
      {message.content.trim() !== '' && (
        <button type="button" className="mt-0.5 text-xs text-muted-foreground hover:text-foreground" onClick={() => copy(message.content)}>
          {copied ? '已复制' : '复制'}
        </button>
      )}
    </div>
  );
}

function EmptyState() {
  const hasCourse = useCoursesStore((s) => s.currentCourse !== null);
  const hasQuestion = useCoursesStore((s) => s.currentQuestion !== null);
  const configured = useSettingsStore((s) => llmConfigured(s.config));
  const prompts = hasQuestion
    ? ['这道题考查的核心知识点是什么？', '给我一个解题思路提示', '我的答案哪里有问题？']
    : ['解释一下函数的作用域', '什么是递归？', '给我一道 Python 基础练习题'];
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-2 p-4 text-center">
      <div className="text-sm font-medium">学习助手</div>
      <div className="text-xs text-muted-foreground">{hasCourse ? '针对当前课程/题目提问' : '向我提问编程与课程相关的问题'}</div>
      {configured ? (
        <div className="flex max-w-full flex-wrap justify-center gap-1" data-suggestions>
          {prompts.map((p) => (
            // A chip wraps its text in a narrow panel instead of running out of it.
            <Button key={p} variant="outline" size="xs" className="h-auto max-w-full shrink whitespace-normal py-1 text-left" onClick={() => void useChatStore.getState().sendMessage(p)}>
              {p}
            </Button>
          ))}
        </div>
      ) : (
        <div className="text-xs text-muted-foreground">请先点击工具栏齿轮图标配置 LLM 服务</div>
      )}
    </div>
  );
}

function ContextLine() {
  const course = useCoursesStore((s) => s.currentCourse);
  const question = useCoursesStore((s) => s.currentQuestion);
  if (!course) return <span>未绑定课程（提问将进入全局对话）</span>;
  return (
    <span>
      当前课程：{course.title || course.id}
      {question && ` 当前题目：${question.id} · ${plainTextSummary(typeof question.content === 'string' ? question.content : '', 20)}`}
    </span>
  );
}

export function ChatPanel() {
  const messages = useChatStore((s) => s.messages);
  const isProcessing = useChatStore((s) => s.isProcessing);
  const stage = useChatStore((s) => s.pipelineStage);
  const error = useChatStore((s) => s.error);
  const courseId = useCoursesStore((s) => s.currentCourse?.id ?? null);
  const [copied, copy] = useCopied(2000);
  const list = useRef<HTMLDivElement>(null);
  const stick = useRef(true);

  useEffect(() => {
    void useChatStore.getState().loadThread(courseId);
  }, [courseId]);

  useLayoutEffect(() => {
    const el = list.current;
    if (el && stick.current) el.scrollTop = el.scrollHeight;
  }, [messages]);

  const clear = () => {
    if (window.confirm('确定清空当前课程的历史对话？此操作不可撤销。')) void useChatStore.getState().clearThread(courseId);
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      {error && (
        <div role="alert" className="shrink-0 bg-red-50 px-3 py-1.5 text-xs text-red-700 dark:bg-red-950 dark:text-red-300">
          {error}
        </div>
      )}
      <div className="flex shrink-0 items-center gap-2 border-b border-border px-3 py-1 text-xs text-muted-foreground" data-chat-context>
        <span className="min-w-0 flex-1 truncate">
          <ContextLine />
        </span>
        {messages.length > 0 && (
          <>
            <Button variant="ghost" size="xs" title="复制对话历史" onClick={() => copy(conversationText(messages))}>
              {copied ? <Check /> : <Copy />}
              {copied ? '已复制' : '复制对话'}
            </Button>
            <Button variant="ghost" size="xs" title="清空当前课程历史对话" onClick={clear}>
              清空
            </Button>
          </>
        )}
      </div>
      {messages.length === 0 ? (
        <EmptyState />
      ) : (
        <div
          ref={list}
          className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto p-3"
          data-chat-messages
          onScroll={(e) => {
            const el = e.currentTarget;
            stick.current = el.scrollHeight - el.scrollTop - el.clientHeight <= 50;
          }}
        >
          {messages.map((m, i) => (
            <MessageBubble key={i} message={m} processing={isProcessing} />
          ))}
        </div>
      )}
      {isProcessing && stage && (
        <div className="flex shrink-0 items-center gap-1 px-3 py-1 text-xs text-muted-foreground" data-chat-status>
          <Loader2 className="size-3 animate-spin" />
          {stage}
        </div>
      )}
      <ChatInput />
    </div>
  );
}
