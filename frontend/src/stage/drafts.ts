// The answer a learner is writing, kept per course and question in local storage, so that it survives
// leaving the stage and restarting the program. A submitted answer is kept by the attempt history, so its
// draft goes; so do a deleted course's drafts.
import { readStorage, removeStorage, storageKeysWith, writeStorage } from '@/lib/storage';
import { toast } from '@/lib/toast';

const PREFIX = 'calivorn-self-teaching:draft:';

export const DRAFT_NOT_KEPT =
  '草稿无法保存：本地存储空间已满或不可用。当前答案仍在输入框中，请在离开本题前提交，或先复制保存。';

const coursePrefix = (courseId: string) => `${PREFIX}${encodeURIComponent(courseId)}/`;

export function draftKey(courseId: string, questionId: string): string {
  return `${coursePrefix(courseId)}${encodeURIComponent(questionId)}`;
}

/** The kept draft, or null when there is none. */
export function readDraft(courseId: string, questionId: string): string | null {
  const text = readStorage(draftKey(courseId, questionId));
  return text === null || text === '' ? null : text;
}

// The draft whose last write failed: the learner is told once, not at every keystroke.
let unkept: string | null = null;

/** Keeps the text as the question's draft; an emptied answer leaves no draft behind. */
export function writeDraft(courseId: string, questionId: string, text: string): void {
  const key = draftKey(courseId, questionId);
  if (text === '') {
    removeStorage(key);
  } else if (writeStorage(key, text)) {
    if (unkept === key) unkept = null;
  } else if (unkept !== key) {
    unkept = key;
    toast.warning(DRAFT_NOT_KEPT, { duration: 10_000 });
  }
}

/** After a submission: the draft goes when it holds the submitted text (later edits stay kept). */
export function removeSubmittedDraft(courseId: string, questionId: string, submitted: string): void {
  if (readStorage(draftKey(courseId, questionId)) === submitted) removeStorage(draftKey(courseId, questionId));
}

/** Every draft of the course. */
export function removeCourseDrafts(courseId: string): void {
  for (const key of storageKeysWith(coursePrefix(courseId))) removeStorage(key);
}

/** What the editor opens on: the draft, else the last submitted answer, else the starter text, else nothing. */
export function openingText(draft: string | null, lastAnswer: string | null | undefined, starter: string | null): string {
  if (draft !== null) return draft;
  if (typeof lastAnswer === 'string' && lastAnswer !== '') return lastAnswer;
  return starter ?? '';
}
