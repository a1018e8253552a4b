import Check from 'lucide-react/icons/check';
import Lightbulb from 'lucide-react/icons/lightbulb';
import RotateCcw from 'lucide-react/icons/rotate-ccw';
import Send from 'lucide-react/icons/send';
import { lazy, Suspense, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type Ref } from 'react';
import { invoke } from '@/bridge';
import { Button } from '@/components/ui/button';
import { Popover, PopoverContent, PopoverTrigger } from '@/components/ui/popover';
import { ResizableHandle, ResizablePanel, ResizablePanelGroup } from '@/components/ui/resizable';
import { Markdown, VisualizationSlot } from '@/lazy';
import { registerDebugProvider } from '@/lib/debugProviders';
import { cn } from '@/lib/utils';
import type { CodeEditorHandle } from './CodeEditor';
import { openingText, readDraft, writeDraft } from './drafts';
import { FeedbackPanel, RunOutputPanel } from './Feedback';
import {
  formulaSegments,
  insertDisplayFormula,
  insertInlineFormula,
  insertSnippet,
  replaceSegment,
  SNIPPET_GROUPS,
  type Edit,
  type FormulaSegment,
} from './formula';
import { FormulaDialog } from './FormulaDialog';
import { choiceOptions, LANGUAGE_BADGES, questionKind, questionLanguage, shuffleOptions } from './questions';
import type { SubmitState } from './submission';
import type { Attempt, StageQuestion, SubmitResult } from './types';

const CodeEditor = lazy(() => import('./CodeEditor'));

/** The latest stored attempt of a question, loaded once each time the question changes. */
export type LatestAnswer = { id: string | null; attempt: Attempt | null; loading: boolean; loads: number };

export function useLatestAnswer(questionId: string | null, courseId: string | null = null): LatestAnswer {
  const [state, setState] = useState<LatestAnswer>({
    id: null,
    attempt: null,
    loading: false,
    loads: 0,
  });
  useEffect(() => {
    let current = true;
    setState((s) => ({ id: questionId, attempt: null, loading: questionId !== null, loads: s.loads }));
    if (questionId === null) return;
    // The course keeps apart the attempts of two courses that use one question id.
    invoke<Attempt[]>('get_attempt_history', courseId ? { questionId, courseId } : { questionId }).then(
      (list) => {
        if (!current) return;
        const attempt = Array.isArray(list) && list.length > 0 ? list[list.length - 1] : null;
        setState((s) => ({ id: questionId, attempt, loading: false, loads: s.loads + 1 }));
      },
      (reason: unknown) => {
        if (!current) return;
        console.error('[useLatestAnswer] load failed:', reason);
        setState((s) => ({ id: questionId, attempt: null, loading: false, loads: s.loads + 1 }));
      },
    );
    return () => {
      current = false;
    };
  }, [questionId, courseId]);
  return state;
}

/** The starter text of a code question; none when it has no starter or the load fails. */
export function useStarterCode(courseId: string, question: StageQuestion | null) {
  const validation = question?.validation;
  const path =
    validation?.validationType === 'code_execution' ? (validation.codeValidation?.starterCodePath ?? '').trim() : '';
  const [state, setState] = useState<{ text: string | null; loads: number }>({ text: null, loads: 0 });
  useEffect(() => {
    let current = true;
    setState((s) => ({ text: null, loads: s.loads }));
    if (path === '') return;
    invoke<string | null>('read_starter', { courseId, starterPath: path }).then(
      (text) => current && setState((s) => ({ text: typeof text === 'string' ? text : null, loads: s.loads + 1 })),
      (reason: unknown) => {
        if (!current) return;
        console.error('[useStarterCode] load failed:', reason);
        setState((s) => ({ text: null, loads: s.loads + 1 }));
      },
    );
    return () => {
      current = false;
    };
  }, [courseId, path, question?.id]);
  return state;
}

export type EditorTab = 'hint' | 'debug' | 'preview' | 'output' | 'viz';

const TAB_LABELS: Record<EditorTab, string> = {
  hint: '提示',
  debug: '评测反馈',
  preview: 'Markdown 预览',
  output: '运行输出',
  viz: '可视化输出',
};

export function editorTabs(question: StageQuestion | null, result: SubmitResult | null): EditorTab[] {
  const kind = questionKind(question);
  const tabs: EditorTab[] = [];
  if (Array.isArray(question?.hints) && question.hints.length > 0) tabs.push('hint');
  tabs.push('debug');
  if (kind === 'text') tabs.push('preview');
  if (kind === 'code' && result?.runOutput) tabs.push('output');
  if (kind === 'code' && Array.isArray(result?.visualizationData) && result.visualizationData.length > 0) tabs.push('viz');
  return tabs;
}

export interface AnswerEditorApi {
  getSource(): string;
  setSource(text: string): void;
}

interface AnswerEditorProps {
  question: StageQuestion | null;
  courseId: string;
  lastResult: SubmitResult | null;
  submitState: SubmitState;
  submitting: boolean;
  onSubmit: () => void;
  onRetry: () => void;
  /** The question's latest stored attempt, as the stage player loaded it. */
  latest: LatestAnswer;
  /** Counts the verdicts shown, also those of an answer shown again without a call. */
  verdictNonce?: number;
  /** The last submission ended in an error instead of a verdict. */
  submitFailed?: boolean;
  ref?: Ref<AnswerEditorApi>;
}

const KIND_LABELS = { code: '编程题', choice: '选择题', text: '问答题' } as const;

/** Position of a feedback hint among the question's hints; -1 when it is none of them. */
export function hintIndex(hints: readonly { content: string }[], hint: unknown): number {
  if (typeof hint !== 'string' || hint.trim() === '') return -1;
  return hints.findIndex((h) => typeof h?.content === 'string' && h.content.trim() === hint.trim());
}

export function AnswerEditor({
  question,
  courseId,
  lastResult,
  submitState,
  submitting,
  onSubmit,
  onRetry,
  latest,
  verdictNonce = 0,
  submitFailed = false,
  ref,
}: AnswerEditorProps) {
  const kind = questionKind(question);
  const language = questionLanguage(question);
  const hints = useMemo(() => (Array.isArray(question?.hints) ? question.hints : []), [question]);
  const [source, setSourceState] = useState('');
  const sourceRef = useRef('');
  const setSource = (text: string) => {
    sourceRef.current = text;
    setSourceState(text);
  };
  // What the learner writes or picks is also kept as the question's draft.
  const questionId = question?.id ?? null;
  const edit = (text: string) => {
    setSource(text);
    if (questionId !== null) writeDraft(courseId, questionId, text);
  };
  const [revealed, setRevealed] = useState(0);
  const [activeTab, setActiveTab] = useState<EditorTab>('debug');
  const [editing, setEditing] = useState<FormulaSegment | null>(null);
  const textarea = useRef<HTMLTextAreaElement>(null);
  const codeHandle = useRef<CodeEditorHandle | null>(null);

  const starter = useStarterCode(courseId, question);
  const attempt = latest.id === (question?.id ?? null) ? latest.attempt : null;

  useImperativeHandle(ref, () => ({ getSource: () => sourceRef.current, setSource }), []);

  // Hints revealed count per question: a reload of its latest answer after a submission keeps them.
  useEffect(() => setRevealed(0), [courseId, questionId]);

  // Each question opens on its draft, else its last submitted answer, else its starter text.
  useEffect(() => {
    const draft = questionId === null ? null : readDraft(courseId, questionId);
    setSource(openingText(draft, attempt?.studentAnswer, starter.text));
  }, [courseId, questionId, starter.text, starter.loads, attempt, latest.loads]);

  const live = useRef({ source, activeTab, dialogOpen: editing !== null });
  live.current = { source, activeTab, dialogOpen: editing !== null };
  useEffect(() => registerDebugProvider('AnswerEditor', () => ({ ...live.current })), []);

  const options = useMemo(() => shuffleOptions(choiceOptions(question)), [question]);
  const tabs = useMemo(() => editorTabs(question, lastResult), [question, lastResult]);
  const shownTab = tabs.includes(activeTab) ? activeTab : tabs[0];

  // Every verdict opens the pane on the feedback, or on the chart when the run drew one, before the verdict
  // is painted: a tab picked once it shows is never taken back.
  const shownFor = useRef({ result: lastResult, nonce: verdictNonce });
  useLayoutEffect(() => {
    const before = shownFor.current;
    shownFor.current = { result: lastResult, nonce: verdictNonce };
    if (!lastResult) {
      if (before.result) setActiveTab(tabs[0]);
      return;
    }
    if (lastResult === before.result && verdictNonce === before.nonce) return;
    setActiveTab(tabs.includes('viz') ? 'viz' : 'debug');
    // A hint that the feedback showed counts as revealed.
    const shown = lastResult.isCorrect ? -1 : hintIndex(hints, lastResult.evaluation?.nextHint);
    if (shown >= 0) setRevealed((n) => Math.max(n, shown + 1));
  }, [lastResult, verdictNonce, tabs, hints]);

  const caret = () => {
    if (kind === 'code') return codeHandle.current?.caret() ?? sourceRef.current.length;
    const position = textarea.current?.selectionStart;
    return typeof position === 'number' ? position : sourceRef.current.length;
  };
  const applyEdit = (change: Edit) => {
    edit(change.source);
    requestAnimationFrame(() => {
      const input = textarea.current;
      if (!input) return;
      input.focus();
      input.setSelectionRange(change.caret, change.caret);
    });
  };

  const openFormula = (k: number) => {
    const segment = formulaSegments(sourceRef.current)[k];
    if (segment) setEditing(segment);
  };

  const blank = source.trim() === '';
  const skipAvailable =
    submitState !== 'feedback-incorrect' && attempt?.isCorrect === true && typeof attempt.studentAnswer === 'string' && attempt.studentAnswer !== '';

  const left = (
    <div className="flex h-full min-h-0 flex-col">
      <div className="flex flex-wrap items-center gap-1.5 border-b border-border px-2 py-1.5 text-xs">
        <span className="rounded bg-muted px-1.5 py-0.5 font-medium">{KIND_LABELS[kind]}</span>
        {kind === 'text' && (
          <FormulaButtons
            onInline={() => applyEdit(insertInlineFormula(sourceRef.current, caret()))}
            onDisplay={() => applyEdit(insertDisplayFormula(sourceRef.current, caret()))}
            onSnippet={(text) => applyEdit(insertSnippet(sourceRef.current, caret(), text))}
          />
        )}
        {kind === 'code' && (
          <span data-testid="language-badge" className="rounded border border-border px-1.5 py-0.5">
            {LANGUAGE_BADGES[language]}
          </span>
        )}
        <div className="ml-auto flex items-center gap-1.5">
          {(attempt || latest.loading) && (
            <Button
              size="xs"
              variant="outline"
              disabled={latest.loading}
              title="将本题最近一次提交的答案填入输入框"
              onClick={() => attempt && edit(String(attempt.studentAnswer ?? ''))}
            >
              {latest.loading ? '加载中…' : '加载历史答案'}
            </Button>
          )}
          {hints.length > 0 && (
            <Button
              size="xs"
              variant="outline"
              disabled={revealed >= hints.length}
              title={revealed >= hints.length ? '所有提示已显示' : '显示下一条提示'}
              onClick={() => {
                setRevealed((n) => Math.min(n + 1, hints.length));
                setActiveTab('hint');
              }}
            >
              <Lightbulb />
              {revealed >= hints.length ? `提示 (${revealed}/${hints.length})` : `显示提示 (${revealed}/${hints.length})`}
            </Button>
          )}
        </div>
      </div>
      <div className="min-h-0 flex-1">
        {kind === 'code' ? (
          <Suspense fallback={null}>
            <CodeEditor language={language} value={source} onChange={edit} handle={(h) => (codeHandle.current = h)} />
          </Suspense>
        ) : kind === 'choice' ? (
          <div className="flex h-full flex-col gap-2 overflow-auto p-3">
            {options.length === 0 ? (
              <p className="text-sm text-muted-foreground">本题没有可选选项</p>
            ) : (
              options.map((option) => (
                <button
                  key={option}
                  type="button"
                  data-testid="choice-option"
                  aria-pressed={option === source}
                  className={cn(
                    'flex w-full items-center gap-2 rounded-md border px-3 py-2 text-left text-sm',
                    option === source ? 'border-primary bg-accent' : 'border-border hover:bg-muted',
                  )}
                  onClick={() => edit(option)}
                >
                  <span
                    className={cn(
                      'flex size-4 shrink-0 items-center justify-center rounded-full border',
                      option === source ? 'border-primary bg-primary text-primary-foreground' : 'border-muted-foreground',
                    )}
                  >
                    {option === source && <Check className="size-3" />}
                  </span>
                  {option}
                </button>
              ))
            )}
          </div>
        ) : (
          <textarea
            ref={textarea}
            data-testid="answer-text"
            className="h-full w-full resize-none bg-background p-3 font-mono text-sm outline-none"
            spellCheck={false}
            placeholder="在此输入作答，支持 $...$ 行内公式和 $$...$$ 独立公式..."
            value={source}
            onChange={(e) => edit(e.target.value)}
            onKeyDown={(e) => {
              if (e.key !== 'Tab') return;
              e.preventDefault();
              const input = e.currentTarget;
              const start = input.selectionStart;
              const next = input.value.slice(0, start) + '  ' + input.value.slice(input.selectionEnd);
              edit(next);
              requestAnimationFrame(() => input.setSelectionRange(start + 2, start + 2));
            }}
          />
        )}
      </div>
      <div data-toast-clear className="flex items-center justify-end gap-2 border-t border-border px-2 py-1.5">
        {skipAvailable && (
          <Button
            size="sm"
            variant="outline"
            disabled={submitting}
            title="已答对本题：自动填入历史正确答案并提交后跳过"
            onClick={() => {
              edit(attempt!.studentAnswer);
              requestAnimationFrame(() => onSubmit());
            }}
          >
            跳过（已答对）
          </Button>
        )}
        <Button
          size="sm"
          variant={submitState === 'feedback-incorrect' && !submitting ? 'outline' : 'default'}
          disabled={submitting || blank}
          title={blank ? '请先输入答案' : undefined}
          onClick={submitState === 'feedback-incorrect' ? onRetry : onSubmit}
        >
          {submitting ? (
            '提交中...'
          ) : submitState === 'feedback-incorrect' ? (
            <>
              <RotateCcw />
              重试
            </>
          ) : (
            <>
              <Send />
              提交答案
            </>
          )}
        </Button>
      </div>
    </div>
  );

  const right = (
    <div className="flex h-full min-h-0 flex-col">
      <div role="tablist" className="flex gap-1 border-b border-border px-2 py-1">
        {tabs.map((tab) => (
          <button
            key={tab}
            type="button"
            role="tab"
            aria-selected={tab === shownTab}
            className={cn(
              'rounded px-2 py-1 text-xs',
              tab === shownTab ? 'bg-accent font-medium text-accent-foreground' : 'text-muted-foreground hover:bg-muted',
            )}
            onClick={() => setActiveTab(tab)}
          >
            {TAB_LABELS[tab]}
          </button>
        ))}
      </div>
      <div role="tabpanel" className="min-h-0 flex-1 overflow-auto">
        {shownTab === 'hint' && <HintList hints={hints.slice(0, revealed)} />}
        {shownTab === 'debug' && <FeedbackPanel result={lastResult} question={question} failed={submitFailed} />}
        {shownTab === 'preview' && (
          <div
            data-formula-preview
            className="p-3"
            onClick={(e) => {
              const target = e.target as Element;
              const formula = target.closest('.katex-display') ?? target.closest('.katex');
              if (!formula) return;
              const all = [...e.currentTarget.querySelectorAll('.katex-display, .katex')].filter(
                (el) => el.classList.contains('katex-display') || !el.closest('.katex-display'),
              );
              const k = all.indexOf(formula);
              if (k >= 0) openFormula(k);
            }}
          >
            <Markdown content={source} />
          </div>
        )}
        {shownTab === 'output' && <RunOutputPanel output={lastResult?.runOutput} failed={submitFailed} />}
        {shownTab === 'viz' && (
          <VisualizationSlot data={lastResult?.visualizationData ?? []} questionId={question?.id ?? ''} />
        )}
      </div>
    </div>
  );

  return (
    <>
      <ResizablePanelGroup direction="horizontal">
        <ResizablePanel defaultSize={50} minSize={30}>
          {left}
        </ResizablePanel>
        <ResizableHandle withHandle />
        <ResizablePanel defaultSize={50} minSize={30}>
          {right}
        </ResizablePanel>
      </ResizablePanelGroup>
      {editing && (
        <FormulaDialog
          segment={editing}
          onClose={() => setEditing(null)}
          onApply={(latex) => {
            const next = replaceSegment(sourceRef.current, caret(), editing, latex);
            setEditing(null);
            applyEdit(next);
          }}
        />
      )}
    </>
  );
}

function HintList({ hints }: { hints: { level: number | string; content: string }[] }) {
  if (hints.length === 0) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-1 p-6 text-center text-sm text-muted-foreground">
        <p className="font-medium text-foreground">暂无已显示的提示</p>
        <p>点击上方工具栏的「显示提示」逐条查看提示。</p>
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-3 p-3">
      {hints.map((hint, i) => (
        <section key={i} data-testid="hint">
          <h3 className="mb-1 text-xs font-semibold">提示 {hint.level}</h3>
          <Markdown content={String(hint.content ?? '')} />
        </section>
      ))}
    </div>
  );
}

function FormulaButtons({
  onInline,
  onDisplay,
  onSnippet,
}: {
  onInline: () => void;
  onDisplay: () => void;
  onSnippet: (text: string) => void;
}) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button size="xs" variant="outline" title="插入行内公式 $...$" onClick={onInline}>
        $ 行内
      </Button>
      <Button size="xs" variant="outline" title="插入独立公式 $$...$$" onClick={onDisplay}>
        $$ 独立
      </Button>
      <Popover open={open} onOpenChange={setOpen}>
        <PopoverTrigger asChild>
          <Button size="xs" variant="outline" title="更多公式与符号">
            Σ 符号 ▾
          </Button>
        </PopoverTrigger>
        <PopoverContent
          align="start"
          data-testid="formula-popover"
          className="max-h-[60vh] w-[420px] overflow-auto p-3"
          onCloseAutoFocus={(e) => e.preventDefault()}
        >
          <ToolGroup
            name="公式"
            tools={[
              { label: '$...$', tooltip: '插入行内公式', run: onInline },
              { label: '$$', tooltip: '插入独立公式', run: onDisplay },
            ]}
            onPick={() => setOpen(false)}
          />
          {SNIPPET_GROUPS.map((group) => (
            <ToolGroup
              key={group.name}
              name={group.name}
              tools={group.tools.map((t) => ({ label: t.label, tooltip: t.tooltip, run: () => onSnippet(t.insert) }))}
              onPick={() => setOpen(false)}
            />
          ))}
        </PopoverContent>
      </Popover>
    </>
  );
}

function ToolGroup({
  name,
  tools,
  onPick,
}: {
  name: string;
  tools: { label: string; tooltip: string; run: () => void }[];
  onPick: () => void;
}) {
  return (
    <section className="mb-2">
      <h4 className="mb-1 text-xs font-semibold text-muted-foreground">{name}</h4>
      <div className="flex flex-wrap gap-1">
        {tools.map((t) => (
          <button
            key={t.label}
            type="button"
            title={t.tooltip}
            className="min-w-8 rounded border border-border px-1.5 py-0.5 text-sm hover:bg-muted"
            onClick={() => {
              onPick();
              t.run();
            }}
          >
            {t.label}
          </button>
        ))}
      </div>
    </section>
  );
}
