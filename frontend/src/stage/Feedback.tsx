import Check from 'lucide-react/icons/check';
import CircleAlert from 'lucide-react/icons/circle-alert';
import CircleDashed from 'lucide-react/icons/circle-dashed';
import Inbox from 'lucide-react/icons/inbox';
import TriangleAlert from 'lucide-react/icons/triangle-alert';
import Undo2 from 'lucide-react/icons/undo-2';
import X from 'lucide-react/icons/x';
import type { ReactNode } from 'react';
import { Button } from '@/components/ui/button';
import { cn } from '@/lib/utils';
import { questionLanguage } from './questions';
import { ERROR_TITLES, isRecoverable, type SubmitError } from './submission';
import type { Evaluation, RunOutput, StageQuestion, StepResult, SubmitResult } from './types';
import { errorTypeLabel, scoreLabel, stepLabel, type StepContext } from './verdictLabels';

function EmptyState({ title, text }: { title: string; text: string }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center text-sm text-muted-foreground">
      <Inbox className="size-8" />
      <p className="font-medium text-foreground">{title}</p>
      <p>{text}</p>
    </div>
  );
}

type Verdict = 'correct' | 'partial' | 'wrong';

export function verdictOf(result: SubmitResult): Verdict {
  if (result.isCorrect) return 'correct';
  const score = result.evaluation?.score;
  if (typeof score === 'string' && score !== 'wrong' && score !== 'correct') return 'partial';
  return 'wrong';
}

const BUBBLE: Record<Verdict | 'hint', string> = {
  correct: 'border-emerald-300 bg-emerald-50 text-emerald-900 dark:border-emerald-800 dark:bg-emerald-950 dark:text-emerald-100',
  partial: 'border-amber-300 bg-amber-50 text-amber-900 dark:border-amber-800 dark:bg-amber-950 dark:text-amber-100',
  wrong: 'border-border bg-muted text-foreground',
  hint: 'border-amber-300 bg-amber-50 text-amber-900 dark:border-amber-800 dark:bg-amber-950 dark:text-amber-100',
};

function Bubble({ tone, heading, children, testId }: { tone: Verdict | 'hint'; heading?: string; children: ReactNode; testId?: string }) {
  return (
    <div data-testid={testId} data-tone={tone} className={cn('rounded-lg border px-3 py-2 text-sm wrap-anywhere', BUBBLE[tone])}>
      {heading && <div className="mb-1 text-xs font-semibold">{heading}</div>}
      {children}
    </div>
  );
}

const STEP_FLAGS = ['is_correct', 'is_equivalent', 'passed'] as const;
const STEP_DETAILS = ['reason', 'description', 'suggestion', 'error_description'] as const;

/** Passed, failed or unknown from a step's output, and its first explanation. */
export function stepStatus(output: unknown): { status: 'passed' | 'failed' | 'neutral'; detail: string | null } {
  if (!output || typeof output !== 'object' || Array.isArray(output)) return { status: 'neutral', detail: null };
  const record = output as Record<string, unknown>;
  const flag = STEP_FLAGS.map((k) => record[k]).find((v) => typeof v === 'boolean') as boolean | undefined;
  // Text of white space alone is no explanation: it would show as an empty line.
  const detail = STEP_DETAILS.map((k) => record[k]).find((v) => typeof v === 'string' && v.trim() !== '') as string | undefined;
  return { status: flag === undefined ? 'neutral' : flag ? 'passed' : 'failed', detail: detail?.trim() ?? null };
}

const text = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value : null);

function EvaluationBubbles({ evaluation, tone, labels }: { evaluation: Evaluation; tone: Verdict; labels: StepContext }) {
  const steps: StepResult[] = Array.isArray(evaluation.stepResults) ? evaluation.stepResults : [];
  const showSteps = steps.length > 0 && steps[0]?.stepId !== 'text_comparison';
  const errorType = text(evaluation.errorType);
  return (
    <>
      {errorType && (
        <Bubble tone={tone} heading="错误类型">
          {errorTypeLabel(errorType)}
        </Bubble>
      )}
      {text(evaluation.errorDescription) && (
        <Bubble tone={tone} heading="错误描述">
          <p className="whitespace-pre-wrap">{evaluation.errorDescription}</p>
        </Bubble>
      )}
      {showSteps && (
        <>
          <Bubble tone={tone}>分步评估</Bubble>
          {steps.map((step, i) => {
            const { status, detail } = stepStatus(step?.output);
            return (
              <Bubble key={i} tone={tone} testId="step-result">
                <div className="flex items-center gap-2">
                  {status === 'passed' ? (
                    <Check data-status="passed" className="size-4 text-emerald-600" />
                  ) : status === 'failed' ? (
                    <X data-status="failed" className="size-4 text-red-600" />
                  ) : (
                    <CircleDashed data-status="neutral" className="size-4 text-muted-foreground" />
                  )}
                  <span data-testid="step-label" className="min-w-0 break-words">
                    {stepLabel(step, labels)}
                  </span>
                </div>
                {detail && <p className="mt-1 whitespace-pre-wrap">{detail}</p>}
              </Bubble>
            );
          })}
        </>
      )}
      {text(evaluation.suggestion) && (
        <Bubble tone={tone} heading="建议">
          <p className="whitespace-pre-wrap">{evaluation.suggestion}</p>
        </Bubble>
      )}
      {tone !== 'correct' && text(evaluation.nextHint) && (
        <Bubble tone="hint" heading="提示">
          <p className="whitespace-pre-wrap">{evaluation.nextHint}</p>
        </Bubble>
      )}
    </>
  );
}

/** What an empty result pane says: nothing submitted yet, or a submission that ended in an error and no verdict. */
function NoResult({ failed, text }: { failed: boolean; text: string }) {
  if (failed) return <EmptyState title="本次提交没有评测结果" text="提交未能完成，原因见下方的错误信息；处理后可以再次提交。" />;
  return <EmptyState title="尚未提交答案" text={text} />;
}

/**
 * The judge's feedback as a column of message bubbles; the question names its rubric's steps and its values' language.
 * `failed`: the last submission ended in an error (shown beside the editor) instead of a verdict.
 */
export function FeedbackPanel({
  result,
  question = null,
  failed = false,
}: {
  result: SubmitResult | null;
  question?: StageQuestion | null;
  failed?: boolean;
}) {
  if (!result) return <NoResult failed={failed} text="提交后，这里会以对话形式显示评测结果、错误分析和提示建议。" />;
  const verdict = verdictOf(result);
  const evaluation = result.evaluation && typeof result.evaluation === 'object' ? result.evaluation : null;
  return (
    <div data-testid="feedback-panel" className="flex flex-col gap-2 p-3">
      <Bubble tone={verdict} testId="verdict">
        <div
          className={cn(
            'flex items-center gap-2 font-medium',
            verdict === 'correct'
              ? 'text-emerald-700 dark:text-emerald-300'
              : verdict === 'partial'
                ? 'text-amber-700 dark:text-amber-300'
                : 'text-red-600 dark:text-red-400',
          )}
        >
          {verdict === 'correct' ? (
            <>
              <Check className="size-4" />
              回答正确！
            </>
          ) : verdict === 'partial' ? (
            <>
              <TriangleAlert className="size-4" />
              评分等级：{scoreLabel(String(evaluation?.score))}（尚未达到通过标准）
            </>
          ) : (
            <>
              <X className="size-4" />
              回答错误，请重试
            </>
          )}
        </div>
      </Bubble>
      {evaluation && (
        <EvaluationBubbles evaluation={evaluation} tone={verdict} labels={{ question, language: questionLanguage(question) }} />
      )}
    </div>
  );
}

/** How the run's process ended: its exit code, or a signal (the run's exit code is -1 then, which no exit gives). */
export function endedText(exitCode: number): string {
  if (exitCode === 0) return '✓ 退出码：0';
  if (exitCode === -1) return '✗ 进程被信号终止，没有正常退出';
  return `✗ 退出码：${exitCode}`;
}

const PRE = 'max-h-[40vh] overflow-auto rounded-md border p-2 font-mono text-xs whitespace-pre-wrap break-all';

export function RunOutputPanel({ output, failed = false }: { output: RunOutput | null | undefined; failed?: boolean }) {
  if (!output) return <NoResult failed={failed} text="提交代码后，这里会显示代码的真实运行输出（标准输出 / 标准错误）与运行状态。" />;
  const stdout = output.stdout ?? '';
  const stderr = output.stderr ?? '';
  const ok = output.exitCode === 0;
  const silent = stdout === '' && stderr === '';
  // A run that ended otherwise than with 0 shows how it ended, even when it printed nothing.
  if (silent && ok) {
    return <EmptyState title="本次运行没有输出" text="代码执行完毕，但未产生任何标准输出或错误信息。" />;
  }
  return (
    <div data-testid="run-output" className="flex flex-col gap-2 p-3 text-sm">
      <div
        data-testid="run-status"
        className={cn(
          'flex flex-wrap items-center gap-3 rounded-md px-3 py-1.5 text-xs',
          ok ? 'bg-emerald-50 text-emerald-800 dark:bg-emerald-950 dark:text-emerald-200' : 'bg-red-50 text-red-800 dark:bg-red-950 dark:text-red-200',
        )}
      >
        <span>{endedText(output.exitCode)}</span>
        <span>耗时：{output.durationMs} ms</span>
        {output.truncated && (
          <span className="flex items-center gap-1">
            <TriangleAlert className="size-3.5" />
            输出过长，已截断（仅显示尾部）
          </span>
        )}
      </div>
      {silent && <p data-testid="no-output" className="text-xs text-muted-foreground">本次运行没有输出。</p>}
      {stdout !== '' && (
        <section>
          <h3 className="mb-1 text-xs font-semibold">标准输出</h3>
          <pre data-testid="stdout" className={cn(PRE, 'border-border bg-muted/40')}>{stdout}</pre>
        </section>
      )}
      {stderr !== '' && (
        <section>
          <h3 className="mb-1 text-xs font-semibold text-red-600">标准错误</h3>
          <pre data-testid="stderr" className={cn(PRE, 'border-red-200 bg-red-50 text-red-700 dark:border-red-900 dark:bg-red-950 dark:text-red-200')}>
            {stderr}
          </pre>
        </section>
      )}
    </div>
  );
}

/** The detail line of a submission error. */
export function errorDetail(error: SubmitError): string | null {
  let line: string | null;
  if (error.kind === 'panic') line = `backtrace: ${error.backtrace_summary}`;
  else line = typeof error.message === 'string' ? error.message : null;
  if (error.kind === 'timeout') line = `${line ?? ''}（上限 ${Math.round(Number(error.limit_ms) / 1000)} 秒）`;
  return line;
}

export function SubmitErrorPanel({ error, onRetry }: { error: SubmitError; onRetry: () => void }) {
  const detail = errorDetail(error);
  return (
    <div
      role="alert"
      data-testid="submit-error"
      className="m-2 rounded-md border border-red-300 bg-red-50 p-3 text-sm text-red-800 dark:border-red-900 dark:bg-red-950 dark:text-red-200"
    >
      <div className="flex items-center gap-2 font-medium">
        <CircleAlert className="size-4" />
        {ERROR_TITLES[error.kind]}
      </div>
      {detail && <p data-testid="submit-error-detail" className="mt-1 whitespace-pre-wrap">{detail}</p>}
      {error.kind === 'user_code' && typeof error.stderr === 'string' && error.stderr !== '' && (
        <pre className="mt-2 max-h-32 overflow-auto rounded bg-red-100 p-2 font-mono text-xs dark:bg-red-900/40">{error.stderr}</pre>
      )}
      {error.kind === 'security_blocked' && Array.isArray(error.violations) && error.violations.length > 0 && (
        <ul className="mt-2 space-y-1">
          {error.violations.map((v, i) => (
            <li key={i} data-testid="violation">
              <span className="font-mono">[{v.rule_id}]</span> 第 {v.line} 行：{v.message}
              {v.snippet && <code className="ml-2 rounded bg-red-100 px-1 font-mono text-xs dark:bg-red-900/40">{v.snippet}</code>}
            </li>
          ))}
        </ul>
      )}
      {isRecoverable(error) && (
        <Button size="sm" variant="outline" className="mt-2" onClick={onRetry}>
          <Undo2 />
          修改后重试
        </Button>
      )}
    </div>
  );
}
