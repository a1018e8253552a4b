// Texts of sizes, durations, dates and percentages shared by the views.

/** "0 B" for anything not above 0; megabytes with one decimal from 1 MiB, kilobytes from 1 KiB. */
export function sizeText(bytes: unknown): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes <= 0) return '0 B';
  if (bytes >= 1_048_576) return `${(bytes / 1_048_576).toFixed(1)} MB`;
  if (bytes >= 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${bytes} B`;
}

/** Minutes are rounded first, so 3570 s reads "1 小时". */
export function durationText(seconds: number): string {
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} 分钟`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${hours} 小时` : `${hours} 小时 ${rest} 分钟`;
}

/** completed / total as a rounded percentage; 0 when total is 0. */
export function percentOf(completed: number, total: number): number {
  return total > 0 ? Math.round((completed / total) * 100) : 0;
}

/** Download percentage: rounded, at most 100, null when the total is not given. */
export function downloadPercent(downloaded: number, total: number | undefined | null): number | null {
  if (!total || total <= 0) return null;
  return Math.min(100, Math.round((downloaded / total) * 100));
}

/**
 * Milliseconds since the epoch of a stored time: the records store a decimal count of milliseconds, the
 * activity log ISO 8601 texts. Null for anything else.
 */
export function timeOf(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const text = value.trim();
  const ms = /^\d+$/.test(text) ? Number(text) : Date.parse(text);
  return Number.isFinite(ms) ? ms : null;
}

/** The latest of some stored times, as a time text the views read; null when none parses. */
export function latestTime(values: Iterable<unknown>): string | null {
  let best: number | null = null;
  for (const v of values) {
    const ms = timeOf(v);
    if (ms !== null && (best === null || ms > best)) best = ms;
  }
  return best === null ? null : new Date(best).toISOString();
}

function chineseDate(date: Date): string {
  return date.toLocaleDateString('zh-CN');
}

/** "刚刚", "{n} 分钟前" … "{n} 周前", else the date. */
export function relativeTime(timestamp: string, now = Date.now()): string {
  const at = timeOf(timestamp);
  if (at === null) return timestamp;
  const then = new Date(at);
  const ms = now - at;
  const minutes = Math.floor(ms / 60_000);
  if (minutes < 1) return '刚刚';
  if (minutes < 60) return `${minutes} 分钟前`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} 小时前`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days} 天前`;
  if (days < 30) return `${Math.floor(days / 7)} 周前`;
  return chineseDate(then);
}

/** The last access of a course as a relative day. */
export function relativeDay(timestamp: string | null | undefined, now = Date.now()): string {
  const at = timeOf(timestamp);
  if (at === null) return '从未学习';
  const then = new Date(at);
  const days = Math.floor((now - at) / 86_400_000);
  if (days < 1) return '今天';
  if (days < 2) return '昨天';
  if (days < 7) return `${days} 天前`;
  if (days < 30) return `${Math.floor(days / 7)} 周前`;
  return chineseDate(then);
}

/** A date text in the Chinese locale, or null when it does not parse. */
export function dateText(value: string | null | undefined): string | null {
  const at = timeOf(value);
  return at === null ? null : chineseDate(new Date(at));
}
