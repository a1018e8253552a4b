import Send from 'lucide-react/icons/send';
import Square from 'lucide-react/icons/square';
import { useRef, useState, type KeyboardEvent } from 'react';
import { Button } from '@/components/ui/button';
import { openReference, plainTextSummary, questionReference, referencedQuestionIds } from '@/lib/questionRef';
import { useChatStore } from '@/stores/chat';
import { useCoursesStore, type Question } from '@/stores/courses';

export const QUESTION_TEMPLATES = [
  '本题考查的核心知识点是什么？',
  '给我一个解题思路提示',
  '我的答案哪里有问题？请指出具体错误',
  '请用类似的难度出一道相关练习题',
  '总结一下这类问题的通用解法',
];

const content = (q: Question) => (typeof q.content === 'string' ? q.content : '');
const firstHint = (q: Question | null) => (Array.isArray(q?.hints) && q.hints.length > 0 ? String(q.hints[0]?.content ?? '') : null);

export function ChatInput() {
  const [text, setText] = useState('');
  const [popup, setPopup] = useState<{ start: number; matches: Question[]; highlighted: number } | null>(null);
  const [templatesOpen, setTemplatesOpen] = useState(false);
  const ref = useRef<HTMLTextAreaElement>(null);
  const isProcessing = useChatStore((s) => s.isProcessing);
  const question = useCoursesStore((s) => s.currentQuestion);
  const stage = useCoursesStore((s) => s.currentStage);
  const stageQuestions = stage?.questions ?? [];
  const latest = useChatStore((s) => (question ? s._latestAnswerByQuestion[question.id]?.studentAnswer : undefined));

  const resize = () => {
    const el = ref.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(el.scrollHeight, 160)}px`;
  };

  const examine = (value: string, caret: number) => {
    const open = openReference(value, caret);
    const matches = open ? stageQuestions.filter((q) => q.id.includes(open.query) || content(q).includes(open.query)).slice(0, 8) : [];
    setPopup(open && matches.length > 0 ? { start: open.start, matches, highlighted: 0 } : null);
  };

  const change = (value: string, caret: number) => {
    setText(value);
    examine(value, caret);
    requestAnimationFrame(resize);
  };

  /** Inserts at the caret (replacing a selection), then puts the caret after the insertion. */
  const insert = (piece: string) => {
    const el = ref.current;
    const start = el?.selectionStart ?? text.length;
    const end = el?.selectionEnd ?? text.length;
    const next = text.slice(0, start) + piece + text.slice(end);
    setText(next);
    requestAnimationFrame(() => {
      el?.focus();
      el?.setSelectionRange(start + piece.length, start + piece.length);
      resize();
    });
  };

  const pick = (q: Question) => {
    if (!popup) return;
    const caret = ref.current?.selectionStart ?? text.length;
    let end = caret;
    while (end < text.length && !/\s/.test(text[end])) end++;
    const reference = questionReference(q.id, content(q));
    const next = `${text.slice(0, popup.start)}${reference}${text.slice(end)} `;
    setText(next);
    setPopup(null);
    const at = popup.start + reference.length + 1;
    requestAnimationFrame(() => {
      ref.current?.focus();
      ref.current?.setSelectionRange(at, at);
    });
  };

  const send = () => {
    const trimmed = text.trim();
    if (trimmed === '' || useChatStore.getState().isProcessing) return;
    setText('');
    setPopup(null);
    requestAnimationFrame(resize);
    void useChatStore.getState().sendMessage(trimmed, { referencedQuestionIds: referencedQuestionIds(trimmed) });
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (popup) {
      const n = popup.matches.length;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        setPopup({ ...popup, highlighted: (popup.highlighted + (e.key === 'ArrowDown' ? 1 : n - 1)) % n });
        return;
      }
      if (e.key === 'Enter' && !e.shiftKey) {
        e.preventDefault();
        pick(popup.matches[popup.highlighted]);
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        setPopup(null);
        return;
      }
    }
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      send();
    }
  };

  const hint = firstHint(question);
  return (
    <div className="relative shrink-0 border-t border-border p-2">
      {popup && (
        <ul role="listbox" aria-label="引用问题" className="absolute inset-x-2 bottom-full mb-1 max-h-64 overflow-auto rounded-md border border-border bg-popover p-1 text-xs shadow-md">
          {popup.matches.map((q, i) => (
            <li
              key={q.id}
              role="option"
              aria-selected={i === popup.highlighted}
              className={`cursor-pointer rounded px-2 py-1 ${i === popup.highlighted ? 'bg-accent' : ''}`}
              onMouseDown={(e) => {
                e.preventDefault();
                pick(q);
              }}
            >
              <span className="font-mono">{q.id}</span> <span className="text-muted-foreground">{plainTextSummary(content(q), 36)}</span>
            </li>
          ))}
        </ul>
      )}
      <div className="mb-1 flex flex-wrap gap-1">
        <Button variant="outline" size="xs" title="插入当前问题引用" disabled={!question} onClick={() => question && insert(`${questionReference(question.id, content(question))} `)}>
          引用当前题
        </Button>
        <Button variant="outline" size="xs" title="插入当前问题的第一条提示" disabled={hint === null} onClick={() => hint !== null && insert(`请基于这个提示给我更多思路：${hint}`)}>
          插入提示
        </Button>
        <Button variant="outline" size="xs" title="插入我最近一次的作答" disabled={!latest} onClick={() => latest && insert(`我的答案是：\n${latest}`)}>
          我的作答
        </Button>
        <div className="relative" onBlur={(e) => !e.currentTarget.contains(e.relatedTarget) && setTemplatesOpen(false)}>
          <Button variant="outline" size="xs" title="选择一个提问模板" aria-expanded={templatesOpen} onClick={() => setTemplatesOpen((v) => !v)}>
            提问模板
          </Button>
          {templatesOpen && (
            <div role="menu" className="absolute bottom-full left-0 z-50 mb-1 w-64 rounded-md border border-border bg-popover p-1 text-xs shadow-md">
              {QUESTION_TEMPLATES.map((t) => (
                <button
                  key={t}
                  type="button"
                  role="menuitem"
                  className="block w-full rounded px-2 py-1 text-left hover:bg-accent"
                  onKeyDown={(e) => e.key === 'Escape' && setTemplatesOpen(false)}
                  onClick={() => {
                    setTemplatesOpen(false);
                    insert(t);
                  }}
                >
                  {t}
                </button>
              ))}
            </div>
          )}
        </div>
      </div>
      <div className="flex items-end gap-1">
        <textarea
          ref={ref}
          rows={2}
          value={text}
          aria-label="消息"
          placeholder="输入消息…（输入 @q/ 引用问题）"
          className="max-h-40 min-h-0 flex-1 resize-none overflow-auto rounded-md border border-border bg-background px-2 py-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
          onChange={(e) => change(e.target.value, e.target.selectionStart)}
          onKeyDown={onKeyDown}
          onBlur={() => setTimeout(() => setPopup(null), 150)}
        />
        {isProcessing && (
          <Button variant="outline" size="icon-sm" title="停止" aria-label="停止" onClick={() => useChatStore.getState().cancelProcessing()}>
            <Square />
          </Button>
        )}
        <Button size="icon-sm" aria-label="发送" title={isProcessing ? '上一条消息处理中...' : '发送'} disabled={isProcessing} onClick={send}>
          <Send />
        </Button>
      </div>
    </div>
  );
}
