// The answer a learner is writing, kept per course and question in local storage, so that it survives
// leaving the stage and restarting the program.
import { readStorage, removeStorage, writeStorage } from '@/lib/storage';

const PREFIX = 'calivorn-self-teaching:draft:';

export function draftKey(courseId: string, questionId: string): string {
  return `${PREFIX}${encodeURIComponent(courseId)}/${encodeURIComponent(questionId)}`;
}

/** The kept draft, or null when there is none. */
export function readDraft(courseId: string, questionId: string): string | null {
  const text = readStorage(draftKey(courseId, questionId));
  return text === null || text === '' ? null : text;
}

/** Keeps the text as the question's draft; an emptied answer leaves no draft behind. */
export function writeDraft(courseId: string, questionId: string, text: string): void {
  if (text === '') removeStorage(draftKey(courseId, questionId));
  else writeStorage(draftKey(courseId, questionId), text);
}

/** What the editor opens on: the draft, else the last submitted answer, else the starter text, else nothing. */
export function openingText(draft: string | null, lastAnswer: string | null | undefined, starter: string | null): string {
  if (draft !== null) return draft;
  if (typeof lastAnswer === 'string' && lastAnswer !== '') return lastAnswer;
  return starter ?? '';
}
