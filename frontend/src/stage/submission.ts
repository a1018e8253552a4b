// The failures of submit_attempt and the states of a submission.
import type { SubmitResult } from './types';
import { errorCode } from './verdictLabels';

export interface Violation {
  rule_id: string;
  severity: 'warn' | 'block';
  line: number;
  snippet?: string | null;
  message: string;
}

export type SubmitError =
  | { kind: 'user_code'; message?: string; stderr?: string; line?: number }
  | { kind: 'engine'; message?: string; recoverable?: boolean }
  | { kind: 'timeout'; limit_ms: number; message?: string }
  | { kind: 'panic'; backtrace_summary: string; message?: string }
  | { kind: 'resource_exhausted'; resource_kind: string; message?: string }
  | { kind: 'security_blocked'; violations: Violation[]; message?: string }
  | { kind: 'internal'; message?: string };

export type SubmitErrorKind = SubmitError['kind'];

export const ERROR_TITLES: Record<SubmitErrorKind, string> = {
  user_code: '代码执行错误',
  engine: '引擎错误',
  timeout: '执行超时',
  panic: '执行崩溃',
  resource_exhausted: '资源耗尽',
  security_blocked: '代码被安全策略拦截',
  internal: '内部错误',
};

function isKnownKind(value: unknown): value is SubmitError {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return false;
  const kind = (value as { kind?: unknown }).kind;
  return typeof kind === 'string' && Object.prototype.hasOwnProperty.call(ERROR_TITLES, kind);
}

/**
 * A failure as the submission error it shows. The bridge hands rejections over as text, so a text that is
 * the JSON of an error of a known kind is taken as that error.
 */
export function normaliseSubmitError(reason: unknown): SubmitError {
  if (isKnownKind(reason)) return reason;
  if (typeof reason === 'string') {
    if (reason.trimStart().startsWith('{')) {
      try {
        const parsed: unknown = JSON.parse(reason);
        if (isKnownKind(parsed)) return parsed;
      } catch {
        // plain text
      }
    }
    return { kind: 'internal', message: reason };
  }
  let text: string | undefined;
  try {
    text = JSON.stringify(reason);
  } catch {
    text = undefined;
  }
  return { kind: 'internal', message: text ?? 'unknown error' };
}

export function isRecoverable(error: SubmitError): boolean {
  if (error.kind === 'user_code' || error.kind === 'security_blocked') return true;
  if (error.kind === 'engine') return error.recoverable === true;
  return false;
}

export type SubmitState = 'idle' | 'feedback-correct' | 'feedback-incorrect';

export function submitStateOf(phase: string, lastResult: SubmitResult | null): SubmitState {
  if (phase !== 'feedback' || !lastResult) return 'idle';
  return lastResult.isCorrect ? 'feedback-correct' : 'feedback-incorrect';
}

/** A submit result has the shape the views read; anything else is shown as a submission error. */
export function isSubmitResult(value: unknown): value is SubmitResult {
  if (!value || typeof value !== 'object') return false;
  const v = value as Record<string, unknown>;
  const attempt = v.attempt as Record<string, unknown> | null | undefined;
  return (
    typeof v.isCorrect === 'boolean' &&
    !!attempt &&
    typeof attempt === 'object' &&
    typeof attempt.questionId === 'string' &&
    typeof attempt.studentAnswer === 'string'
  );
}

// Error types of a verdict whose run failed; an AI analysis may add a detail after a colon.
const RUN_FAILURES = new Set(['runtime_error', 'compile_error', 'timeout']);

/**
 * Whether a verdict came from a run that failed (the tool, or the code, ended in an error): such a verdict
 * may change once the tool is mended, so it is never shown again in place of a new run.
 */
export function fromExecutionFailure(result: SubmitResult): boolean {
  const exitCode = result.runOutput?.exitCode;
  if (typeof exitCode === 'number' && exitCode !== 0) return true;
  const type = result.evaluation?.errorType;
  return typeof type === 'string' && RUN_FAILURES.has(errorCode(type));
}

/** Whether submitting `answer` to the question shows the last verdict again instead of a new judgement. */
export function showsLastVerdict(last: SubmitResult | null, questionId: string, answer: string): boolean {
  return !!last && last.attempt?.questionId === questionId && last.attempt?.studentAnswer === answer && !fromExecutionFailure(last);
}
