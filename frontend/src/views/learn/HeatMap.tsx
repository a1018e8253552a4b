import { memo, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Select, Skeleton } from '@/components/ui/misc';
import { dailyByDate, heatGrid, heatLevel, METRICS, metricValue, type HeatMetric } from '@/lib/heatmap';
import { cn } from '@/lib/utils';
import type { DailyActivity } from '@/stores/dashboard';

export const LEVEL_CLASSES = [
  'bg-emerald-50 dark:bg-emerald-950',
  'bg-emerald-100 dark:bg-emerald-800',
  'bg-emerald-200 dark:bg-emerald-700',
  'bg-emerald-300 dark:bg-emerald-600',
  'bg-emerald-400 dark:bg-emerald-500',
  'bg-emerald-500 dark:bg-emerald-400',
];

const RANGES = [
  { months: 3, label: '近 3 个月' },
  { months: 6, label: '近 6 个月' },
  { months: 12, label: '近 1 年' },
];

const WEEKDAY_LABELS = ['', '一', '', '三', '', '五', ''];
const CELL = 'size-3 shrink-0 rounded-[2px]';

/** The grid alone: it re-renders only when its figures, metric or range change. */
const Grid = memo(function Grid({
  daily,
  metric,
  months,
}: {
  daily: DailyActivity[];
  metric: HeatMetric;
  months: number;
}) {
  const grid = useMemo(() => heatGrid(months), [months]);
  const byDate = useMemo(() => dailyByDate(daily), [daily]);
  // Too wide for its box, the grid opens scrolled to its end: today and the months before it. It stays at
  // the end while its box changes size, until the learner scrolls back.
  const scroller = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const box = scroller.current;
    if (!box) return;
    const toEnd = () => (box.scrollLeft = box.scrollWidth - box.clientWidth);
    let atEnd = true;
    toEnd();
    const onScroll = () => (atEnd = box.scrollLeft + box.clientWidth >= box.scrollWidth - 1);
    box.addEventListener('scroll', onScroll);
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => atEnd && toEnd());
    resized?.observe(box);
    return () => {
      box.removeEventListener('scroll', onScroll);
      resized?.disconnect();
    };
  }, [grid]);
  const unit = METRICS.find((m) => m.value === metric)!.unit;
  let max = 0;
  for (const week of grid.weeks) for (const day of week) max = Math.max(max, metricValue(byDate.get(day.date), metric));

  return (
    <div ref={scroller} data-heatmap-scroll className="overflow-x-auto pb-2">
      <div className="relative ml-6 h-4 text-[10px] text-muted-foreground">
        {grid.months.map((m) => (
          <span key={m.week} className="absolute whitespace-nowrap" style={{ left: m.week * 15 }}>
            {m.label}
          </span>
        ))}
      </div>
      <div className="flex gap-[3px]">
        <div className="flex w-5 flex-col gap-[3px] text-[10px] leading-3 text-muted-foreground">
          {WEEKDAY_LABELS.map((label, i) => (
            <span key={i} className="h-3">
              {label}
            </span>
          ))}
        </div>
        {grid.weeks.map((week, w) => (
          <div key={w} className="flex flex-col gap-[3px]">
            {Array.from({ length: 7 }, (_, row) => {
              const day = week.find((d) => d.weekday === row);
              if (!day) return <div key={row} className={CELL} />;
              const value = metricValue(byDate.get(day.date), metric);
              const label = `${day.date}: ${value === 0 ? '无' : value} ${unit}`;
              return (
                <div
                  key={row}
                  data-date={day.date}
                  data-level={heatLevel(value, max)}
                  tabIndex={0}
                  title={label}
                  aria-label={label}
                  className={cn(CELL, LEVEL_CLASSES[heatLevel(value, max)], 'outline-none focus-visible:ring-2 focus-visible:ring-ring')}
                />
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
});

export function HeatMap({ daily, loading }: { daily: DailyActivity[]; loading: boolean }) {
  const [metric, setMetric] = useState<HeatMetric>('attempts');
  const [months, setMonths] = useState(12);
  return (
    <section className="rounded-lg border border-border p-4">
      <div className="mb-3 flex items-center justify-between gap-2">
        <h2 className="text-sm font-semibold">学习活动热图</h2>
        <div className="flex gap-2">
          <Select aria-label="统计维度" value={metric} onChange={(e) => setMetric(e.target.value as HeatMetric)}>
            {METRICS.map((m) => (
              <option key={m.value} value={m.value}>
                {m.label}
              </option>
            ))}
          </Select>
          <Select aria-label="时间范围" value={months} onChange={(e) => setMonths(Number(e.target.value))}>
            {RANGES.map((r) => (
              <option key={r.months} value={r.months}>
                {r.label}
              </option>
            ))}
          </Select>
        </div>
      </div>
      {loading ? (
        <div className="flex flex-col gap-2">
          <Skeleton className="h-4 w-full" />
          <Skeleton className="h-[124px] w-full" />
        </div>
      ) : (
        <>
          <Grid daily={daily} metric={metric} months={months} />
          {daily.length === 0 && <p className="mt-2 text-sm text-muted-foreground">还没有学习记录，开始一门课程吧</p>}
          <div className="mt-2 flex items-center justify-end gap-1 text-[10px] text-muted-foreground">
            <span>少</span>
            {LEVEL_CLASSES.map((c) => (
              <span key={c} className={cn(CELL, c)} />
            ))}
            <span>多</span>
          </div>
        </>
      )}
    </section>
  );
}
