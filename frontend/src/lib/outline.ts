export interface OutlineHeading {
  level: number;
  text: string;
}

/** Headings of levels 2 to 4 outside fenced code, backticks and "**" removed. */
export function extractOutline(markdown: string): OutlineHeading[] {
  const headings: OutlineHeading[] = [];
  let inFence = false;
  for (const raw of markdown.split('\n')) {
    const line = raw.trimEnd();
    const start = line.trimStart();
    if (start.startsWith('```') || start.startsWith('~~~')) {
      inFence = !inFence;
      continue;
    }
    if (inFence) continue;
    const match = /^(#{2,4})\s+(.+)$/.exec(line);
    if (match) {
      headings.push({ level: match[1].length, text: match[2].trimEnd().replaceAll('`', '').replaceAll('**', '') });
    }
  }
  return headings;
}
