// How a question is answered: its kind, its language and its choice options.
import type { StageQuestion } from './types';

export type QuestionKind = 'text' | 'choice' | 'code';
export type QuestionLanguage = 'python' | 'matlab' | 'c';

const nonEmptyList = (value: unknown): value is unknown[] => Array.isArray(value) && value.length > 0;

export function questionKind(question: StageQuestion | null | undefined): QuestionKind {
  const validation = question?.validation;
  if (!question || !validation || question.type === 'text_input') return 'text';
  if (validation.validationType === 'code_execution') return 'code';
  if (validation.validationType === 'exact') {
    return nonEmptyList(validation.alternatives) || nonEmptyList(validation.distractors) ? 'choice' : 'text';
  }
  return 'text';
}

export function questionLanguage(question: StageQuestion | null | undefined): QuestionLanguage {
  const validation = question?.validation;
  if (validation?.validationType !== 'code_execution') return 'python';
  const language = validation.codeValidation?.language;
  return language === 'matlab' || language === 'c' ? language : 'python';
}

export const LANGUAGE_BADGES: Record<QuestionLanguage, string> = { matlab: 'MATLAB', c: 'C', python: 'Python' };

/** The options of an exact question in their stored order: the correct answer, alternatives, distractors. */
export function choiceOptions(question: StageQuestion | null | undefined): string[] {
  const validation = question?.validation;
  if (validation?.validationType !== 'exact') return [];
  const texts = [
    validation.correctAnswer ?? '',
    ...(Array.isArray(validation.alternatives) ? validation.alternatives : []),
    ...(Array.isArray(validation.distractors) ? validation.distractors : []),
  ];
  return texts.filter((t): t is string => typeof t === 'string' && t !== '');
}

/** 32-bit FNV-1a over UTF-16 code units. */
export function fnv1a(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619);
  }
  return hash >>> 0;
}

/** Mulberry32: draws in [0, 1) from a 32-bit seed. */
export function mulberry32(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 1831565813) >>> 0;
    const t = state;
    let r = Math.imul(t ^ (t >>> 15), t | 1);
    r = (r + Math.imul(r ^ (r >>> 7), r | 61)) ^ r;
    return ((r ^ (r >>> 14)) >>> 0) / 4294967296;
  };
}

/** The options in an order that depends only on the options themselves. */
export function shuffleOptions(options: readonly string[]): string[] {
  const out = [...options];
  const draw = mulberry32(fnv1a(out.join('')));
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(draw() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}
