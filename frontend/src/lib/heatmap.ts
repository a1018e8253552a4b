import type { DailyActivity } from '@/stores/dashboard';

export type HeatMetric = 'attempts' | 'stages' | 'time';

export const METRICS: { value: HeatMetric; label: string; unit: string }[] = [
  { value: 'attempts', label: '答题数', unit: '次答题' },
  { value: 'stages', label: '阶段数', unit: '个阶段' },
  { value: 'time', label: '学习时长', unit: '分钟' },
];

export function metricValue(day: DailyActivity | undefined, metric: HeatMetric): number {
  if (!day) return 0;
  switch (metric) {
    case 'attempts':
      return day.questionAttempts ?? 0;
    case 'stages':
      return day.stagesCompleted ?? 0;
    case 'time':
      return Math.round((day.timeSpentSeconds ?? 0) / 60);
  }
}

/** Level 0 to 5 of a value against the maximum. */
export function heatLevel(value: number, max: number): number {
  if (value <= 0 || max <= 0) return 0;
  const ratio = value / max;
  if (ratio <= 0.2) return 1;
  if (ratio <= 0.4) return 2;
  if (ratio <= 0.6) return 3;
  if (ratio <= 0.8) return 4;
  return 5;
}

const pad = (n: number) => String(n).padStart(2, '0');

/**
 * Days are the back end's: calendar dates in UTC, so each day's figures land in the cell of the date they
 * carry and "today" is the back end's today.
 */
export function dateKey(date: Date): string {
  return `${date.getUTCFullYear()}-${pad(date.getUTCMonth() + 1)}-${pad(date.getUTCDate())}`;
}

function utcDay(now: Date): Date {
  return new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate()));
}

export interface HeatDay {
  date: string;
  /** Row: 0 = Sunday. */
  weekday: number;
}

/** Weeks between two month labels, so that "12月" at 15 px a week never runs into the next one. */
export const MIN_LABEL_WEEKS = 3;

export interface HeatGrid {
  weeks: HeatDay[][];
  months: { week: number; label: string }[];
}

/**
 * The weeks from the Sunday on or before (today − months) up to today; a week ends on a Saturday or on the
 * last day. A month label sits at the week whose middle day first falls in that month.
 */
export function heatGrid(months: number, now = new Date()): HeatGrid {
  const end = utcDay(now);
  const start = new Date(end);
  start.setUTCMonth(start.getUTCMonth() - months);
  start.setUTCDate(start.getUTCDate() - start.getUTCDay());

  const weeks: HeatDay[][] = [];
  const monthsOfWeek: number[][] = [];
  let week: HeatDay[] = [];
  let weekMonths: number[] = [];
  for (const day = new Date(start); day <= end; day.setUTCDate(day.getUTCDate() + 1)) {
    week.push({ date: dateKey(day), weekday: day.getUTCDay() });
    weekMonths.push(day.getUTCMonth());
    if (day.getUTCDay() === 6 || day.getTime() === end.getTime()) {
      weeks.push(week);
      monthsOfWeek.push(weekMonths);
      week = [];
      weekMonths = [];
    }
  }

  const labels: { week: number; label: string }[] = [];
  let previous = -1;
  monthsOfWeek.forEach((ms, i) => {
    const month = ms[Math.floor(ms.length / 2)];
    if (month !== previous) {
      // A month shown for less than MIN_LABEL_WEEKS (the range's first, cut short) gives its place to
      // the next label rather than run into it.
      const last = labels[labels.length - 1];
      if (last && i - last.week < MIN_LABEL_WEEKS) labels.pop();
      labels.push({ week: i, label: `${month + 1}月` });
      previous = month;
    }
  });
  return { weeks, months: labels };
}

/** The daily figures by date, as the back end reports them. */
export function dailyByDate(daily: DailyActivity[]): Map<string, DailyActivity> {
  return new Map(daily.map((d) => [d.date, d]));
}

/** Attempts of the current week (Sunday to today), summed from the daily figures. */
export function attemptsThisWeek(daily: DailyActivity[], now = new Date()): number {
  const byDate = dailyByDate(daily);
  const day = utcDay(now);
  let sum = 0;
  for (let i = day.getUTCDay(); i >= 0; i--) {
    sum += byDate.get(dateKey(day))?.questionAttempts ?? 0;
    day.setUTCDate(day.getUTCDate() - 1);
  }
  return sum;
}
