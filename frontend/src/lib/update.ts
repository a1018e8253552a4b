// What the update dialog shows and which addresses its download button may open.

/** Non-blank lines of the release notes. */
export function noteLines(notes: string | null | undefined): string[] {
  return (notes ?? '').split('\n').filter((line) => line.trim() !== '');
}

/** Only http and https addresses go to the system browser. */
export function isWebAddress(url: string): boolean {
  try {
    const { protocol } = new URL(url);
    return protocol === 'http:' || protocol === 'https:';
  } catch {
    return false;
  }
}
