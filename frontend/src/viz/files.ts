// The panel's pure steps on the plot files of a run.
import type { VisualizationFile } from './types';

const strip = (name: string, suffix: string) => (name.endsWith(suffix) ? name.slice(0, -suffix.length) : name);

/**
 * The files the panel shows: a plot scene or command stream is hidden when a chart file of the same base
 * name is present.
 */
export function choose_visualization_files(files: VisualizationFile[]): VisualizationFile[] {
  if (files.length <= 1) return files;
  const bases = new Set(files.filter((f) => f.contentType === 'ucv').map((f) => strip(f.filename, '.ucv.json')));
  return files.filter((f) => {
    if (f.contentType === 'mvs') return !bases.has(strip(f.filename, '.mvs'));
    if (f.contentType === 'jsonl') return !bases.has(strip(f.filename, '.jsonl'));
    return true;
  });
}

/** Text of a base64 file: UTF-8, or one character per byte when the bytes are not UTF-8. */
export function decode_file_text(content: string): string {
  const binary = atob(content);
  // A plain loop: a mapping function per byte costs far more on large files.
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return binary;
  }
}
