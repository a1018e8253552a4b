// Labels of the values that course records and the catalog carry, so that the interface never shows a
// raw code where a Chinese label belongs.

/** Natural languages a course may name as its language: such a course teaches no programming language. */
const NATURAL_LANGUAGES: Record<string, string> = { zh: '中文', en: '英文', ja: '日文' };

/** The label of a natural-language code ("zh", "zh-CN", "en_US"), or null for anything else. */
export function naturalLanguageLabel(language: unknown): string | null {
  if (typeof language !== 'string') return null;
  const primary = language.trim().toLowerCase().split(/[-_]/)[0];
  return NATURAL_LANGUAGES[primary] ?? null;
}

/** The course page's language line: a programming language in upper case, "中文" for "zh", "通用" for none. */
export function courseLanguageLabel(language: unknown): string {
  if (typeof language !== 'string' || language.trim() === '') return '通用';
  return naturalLanguageLabel(language) ?? language.toUpperCase();
}

export const DIFFICULTIES = ['初阶', '中阶', '进阶'];

const DIFFICULTY_WORDS: Record<string, string> = {
  beginner: '初阶',
  basic: '初阶',
  easy: '初阶',
  elementary: '初阶',
  intermediate: '中阶',
  medium: '中阶',
  advanced: '进阶',
  hard: '进阶',
  expert: '进阶',
};

/** A difficulty as the interface names it: the English level words become the three Chinese levels. */
export function difficultyLabel(difficulty: unknown): string {
  if (typeof difficulty !== 'string') return '';
  return DIFFICULTY_WORDS[difficulty.trim().toLowerCase()] ?? difficulty;
}
