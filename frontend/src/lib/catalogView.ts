// Facets, filtering and paging of the catalog view.
import { DIFFICULTIES, difficultyLabel, naturalLanguageLabel } from '@/lib/labels';
import type { CatalogEntry } from '@/stores/catalog';

export { DIFFICULTIES, difficultyLabel };

export const LANGUAGES: Record<string, { label: string; colour: string }> = {
  python: { label: 'Python', colour: 'blue' },
  matlab: { label: 'MATLAB', colour: 'orange' },
  c: { label: 'C', colour: 'purple' },
};

export const PAGE_SIZE = 10;

export function languageLabel(language: string): string {
  return LANGUAGES[language]?.label ?? naturalLanguageLabel(language) ?? language;
}

/** Filled dots (of 3) of a difficulty; 0 for one not in the table. */
export function difficultyDots(difficulty: string): number {
  return DIFFICULTIES.indexOf(difficultyLabel(difficulty)) + 1;
}

export interface Facet {
  value: string;
  label: string;
  count: number;
}

const byCode = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

function count(values: Iterable<string>): Map<string, number> {
  const counts = new Map<string, number>();
  for (const v of values) counts.set(v, (counts.get(v) ?? 0) + 1);
  return counts;
}

export interface Facets {
  languages: Facet[];
  difficulties: Facet[];
  tags: Facet[];
}

/** Facets of all entries (not only the matches). */
export function facets(entries: CatalogEntry[]): Facets {
  const byCount = (counts: Map<string, number>, label: (v: string) => string) =>
    [...counts]
      .sort(([a, x], [b, y]) => y - x || byCode(a, b))
      .map(([value, n]) => ({ value, label: label(value), count: n }));
  const rank = (d: string) => {
    const i = DIFFICULTIES.indexOf(difficultyLabel(d));
    return i < 0 ? DIFFICULTIES.length : i;
  };
  const difficulties = [...count(entries.map((e) => e.difficulty).filter((d): d is string => !!d))]
    .sort(([a], [b]) => rank(a) - rank(b) || byCode(a, b))
    .map(([value, n]) => ({ value, label: difficultyLabel(value), count: n }));
  return {
    languages: byCount(count(entries.map((e) => e.language ?? '')), languageLabel),
    difficulties,
    tags: byCount(count(entries.flatMap((e) => (Array.isArray(e.tags) ? e.tags : []))), (v) => v),
  };
}

export interface Filter {
  search: string;
  languages: ReadonlySet<string>;
  difficulties: ReadonlySet<string>;
  tags: ReadonlySet<string>;
}

export function filterActive(filter: Filter): boolean {
  return filter.search.trim() !== '' || filter.languages.size > 0 || filter.difficulties.size > 0 || filter.tags.size > 0;
}

/** Lower-cased "{title} {description} {tags}", computed once per entry. */
const haystacks = new WeakMap<CatalogEntry, string>();
function haystack(entry: CatalogEntry): string {
  let text = haystacks.get(entry);
  if (text === undefined) {
    const tags = Array.isArray(entry.tags) ? entry.tags.join(' ') : '';
    text = `${entry.title ?? ''} ${entry.description ?? ''} ${tags}`.toLowerCase();
    haystacks.set(entry, text);
  }
  return text;
}

export function filterEntries(entries: CatalogEntry[], filter: Filter): CatalogEntry[] {
  const needle = filter.search.trim().toLowerCase();
  return entries.filter((entry) => {
    if (needle && !haystack(entry).includes(needle)) return false;
    if (filter.languages.size && !filter.languages.has(entry.language)) return false;
    if (filter.difficulties.size && !(entry.difficulty && filter.difficulties.has(entry.difficulty))) return false;
    if (filter.tags.size && !(Array.isArray(entry.tags) && entry.tags.some((t) => filter.tags.has(t)))) return false;
    return true;
  });
}

export function pageCount(matches: number): number {
  return Math.max(1, Math.ceil(matches / PAGE_SIZE));
}

/** Page buttons (0-based pages, "gap" for "…"), at most 7. */
export function pageButtons(pages: number, current: number): (number | 'gap')[] {
  if (pages <= 7) return Array.from({ length: pages }, (_, i) => i);
  let from = current - 1;
  let to = current + 1;
  if (from < 1) {
    to += 1 - from;
    from = 1;
  }
  if (to > pages - 2) {
    from -= to - (pages - 2);
    to = pages - 2;
  }
  const buttons: (number | 'gap')[] = [0];
  if (from > 1) buttons.push('gap');
  for (let p = from; p <= to; p++) buttons.push(p);
  if (to < pages - 2) buttons.push('gap');
  buttons.push(pages - 1);
  return buttons;
}

/**
 * The entries of a page grouped by language: Python, MATLAB, C, then "通用" for courses that name a natural
 * language or none (they teach no programming language), then all others, each in catalog order.
 */
export function languageGroups(entries: CatalogEntry[]): { key: string; label: string; entries: CatalogEntry[] }[] {
  const groups = [
    ...Object.entries(LANGUAGES).map(([key, { label }]) => ({ key, label, entries: [] as CatalogEntry[] })),
    { key: 'general', label: '通用', entries: [] as CatalogEntry[] },
    { key: 'other', label: '其他语言', entries: [] as CatalogEntry[] },
  ];
  const general = groups[groups.length - 2];
  for (const entry of entries) {
    const language = typeof entry.language === 'string' ? entry.language : '';
    const group =
      groups.find((g) => g.key === language) ??
      (language.trim() === '' || naturalLanguageLabel(language) ? general : groups[groups.length - 1]);
    group.entries.push(entry);
  }
  return groups.filter((g) => g.entries.length > 0);
}
