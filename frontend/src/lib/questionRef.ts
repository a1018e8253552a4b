// Question references typed into the chat ("[@q/<id>: <summary>]") and plain-text summaries of Markdown.

/** Plain text of Markdown, cut to n characters followed by "…" when longer. */
export function plainTextSummary(markdown: string, n: number): string {
  const text = markdown
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/^ {0,3}#{1,6}[ \t]*/gm, '')
    .replace(/`/g, '')
    .replace(/\*{1,3}|_{1,3}/g, '')
    .replace(/^ {0,3}>[ \t]?/gm, '')
    .replace(/\s+/g, ' ')
    .trim();
  return text.length > n ? `${text.slice(0, n)}…` : text;
}

export const questionReference = (id: string, content: string) => `[@q/${id}: ${plainTextSummary(content, 24)}]`;

/** Ids of the references in a text, first occurrence order, each once. */
export function referencedQuestionIds(text: string): string[] {
  const ids: string[] = [];
  for (const m of text.matchAll(/\[@q\/([A-Za-z0-9._-]+): /g)) if (!ids.includes(m[1])) ids.push(m[1]);
  return ids;
}

/** The open "@q/" reference before the caret: where its "@" is and the query typed after "@q/". */
export function openReference(text: string, caret: number): { start: number; query: string } | null {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf('@');
  if (at < 0 || !before.startsWith('@q/', at)) return null;
  if (at > 0 && /[A-Za-z0-9]/.test(before[at - 1])) return null;
  const query = before.slice(at + 3).split(/\s/)[0];
  return { start: at, query };
}
