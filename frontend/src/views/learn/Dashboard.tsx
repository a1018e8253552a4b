import type { LucideIcon } from 'lucide-react';
import CircleCheck from 'lucide-react/icons/circle-check';
import Clock from 'lucide-react/icons/clock';
import Flame from 'lucide-react/icons/flame';
import ListChecks from 'lucide-react/icons/list-checks';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import Target from 'lucide-react/icons/target';
import Upload from 'lucide-react/icons/upload';
import { useEffect, useMemo, useState } from 'react';
import { AfterFirstPaint } from '@/components/AfterFirstPaint';
import { Button } from '@/components/ui/button';
import { ErrorBanner, Skeleton, SkeletonRows } from '@/components/ui/misc';
import { ScrollArea } from '@/components/ui/scroll-area';
import { durationText, relativeTime } from '@/lib/format';
import { attemptsThisWeek } from '@/lib/heatmap';
import { asList, cn } from '@/lib/utils';
import {
  useDashboardStore,
  type ActivityItem,
  type CourseProgressRow,
  type DailyActivity,
  type LearningSummary,
} from '@/stores/dashboard';
import { ViewHeader } from '../ViewHeader';
import { openActivityItem } from './actions';
import { CourseProgressList } from './CourseProgressList';
import { HeatMap } from './HeatMap';
import { ImportDialog } from './ImportDialog';

export const ACTIVITY_KINDS: Record<string, { label: string; colour: string }> = {
  attempt_correct: { label: '答对', colour: 'text-emerald-500' },
  attempt_incorrect: { label: '答错', colour: 'text-red-500' },
  stage_completed: { label: '完成阶段', colour: 'text-blue-500' },
  course_imported: { label: '导入课程', colour: 'text-purple-500' },
  course_started: { label: '开始学习', colour: 'text-amber-500' },
  study_time: { label: '学习时长', colour: 'text-muted-foreground' },
};

export function activityText(item: ActivityItem): string {
  const label = ACTIVITY_KINDS[item.kind]?.label ?? item.kind;
  const path = item.moduleTitle && item.stageTitle ? ` › ${item.moduleTitle} › ${item.stageTitle}` : '';
  return `${label} 「${item.courseTitle ?? ''}」${path}`;
}

export function statValues(summary: LearningSummary | null, week: number): string[] {
  if (!summary || typeof summary !== 'object') return ['--', '--', '--', '--', '--'];
  const accuracy =
    summary.totalAttempts > 0 ? `${Math.round((summary.totalCorrect / summary.totalAttempts) * 100)}%` : '--';
  return [
    `${summary.currentStreakDays} 天`,
    `${week} 题`,
    accuracy,
    `${summary.totalStagesCompleted} 个`,
    durationText(summary.totalTimeSpentSeconds),
  ];
}

const STATS: { label: string; icon: LucideIcon }[] = [
  { label: '连续学习', icon: Flame },
  { label: '本周答题', icon: ListChecks },
  { label: '正确率', icon: Target },
  { label: '已完成阶段', icon: CircleCheck },
  { label: '学习时长', icon: Clock },
];

function StatsStrip() {
  const summary = useDashboardStore((s) => s.summary);
  const daily = asList<DailyActivity>(useDashboardStore((s) => s.daily));
  const loading = useDashboardStore((s) => s.loading);
  const values = statValues(summary, attemptsThisWeek(daily));
  return (
    <div className="grid grid-cols-2 gap-3 sm:grid-cols-3 lg:grid-cols-5">
      {STATS.map(({ label, icon: Icon }, i) => (
        <div key={label} data-stat={label} className="flex items-center gap-3 rounded-lg border border-border p-3">
          <Icon className="size-5 shrink-0 text-primary" />
          <div className="min-w-0">
            <div className="text-xs text-muted-foreground">{label}</div>
            {loading ? (
              <Skeleton className="mt-1 h-5 w-14" />
            ) : (
              <div data-stat-value className="text-base font-semibold">
                {values[i]}
              </div>
            )}
          </div>
        </div>
      ))}
    </div>
  );
}

/** The items of courses still in the library: a deleted course's lines lead nowhere. */
function itemsOfListedCourses(recent: ActivityItem[], rows: CourseProgressRow[]): ActivityItem[] {
  const listed = new Set(rows.map((row) => row.courseId));
  return recent.filter((item) => listed.has(item.courseId));
}

function RecentActivity() {
  const all = asList<ActivityItem>(useDashboardStore((s) => s.recent));
  const rows = asList<CourseProgressRow>(useDashboardStore((s) => s.courseProgress));
  const recent = useMemo(() => itemsOfListedCourses(all, rows), [all, rows]);
  const loading = useDashboardStore((s) => s.loading);
  return (
    <section className="rounded-lg border border-border p-4 lg:col-span-2">
      <h2 className="mb-3 text-sm font-semibold">最近活动</h2>
      {loading ? (
        <SkeletonRows count={5} className="h-10" />
      ) : recent.length === 0 ? (
        <p className="text-sm text-muted-foreground">暂无活动记录</p>
      ) : (
        <ScrollArea className="h-[320px]">
          <ul className="flex flex-col gap-1 pr-2">
            {recent.map((item) => (
              <li key={item.id}>
                <button
                  type="button"
                  onClick={() => void openActivityItem(item)}
                  className="flex w-full items-start gap-2 rounded-md px-2 py-1.5 text-left text-sm outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring"
                >
                  <CircleCheck
                    className={cn('mt-0.5 size-4 shrink-0', ACTIVITY_KINDS[item.kind]?.colour ?? 'text-muted-foreground')}
                  />
                  <span className="min-w-0" title={activityText(item)}>
                    <span data-activity-text className="block truncate">
                      {activityText(item)}
                    </span>
                    <span className="block text-xs text-muted-foreground">{relativeTime(item.timestamp)}</span>
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </ScrollArea>
      )}
    </section>
  );
}

/** The learn view's page while no course is selected. */
export function Dashboard() {
  const loading = useDashboardStore((s) => s.loading);
  const error = useDashboardStore((s) => s.error);
  const daily = asList<DailyActivity>(useDashboardStore((s) => s.daily));
  const refreshAll = useDashboardStore((s) => s.refreshAll);
  const [importOpen, setImportOpen] = useState(false);

  useEffect(() => {
    void useDashboardStore.getState().loadDashboard();
  }, []);

  return (
    <div className="flex h-full flex-col">
      <ViewHeader>
        <h1 className="text-primary">学习仪表盘</h1>
        <div className="ml-auto flex gap-1">
          <Button variant="ghost" size="sm" onClick={() => setImportOpen(true)}>
            <Upload />
            导入
          </Button>
          <Button variant="ghost" size="sm" disabled={loading} onClick={() => void refreshAll()}>
            <RefreshCw className={cn(loading && 'animate-spin')} />
            刷新
          </Button>
        </div>
      </ViewHeader>
      {/* The first view is drawn with the header; the figures, heat map and lists follow in the next frame. */}
      <AfterFirstPaint>
        <ScrollArea className="min-h-0 flex-1">
          <div className="flex flex-col gap-4 p-4">
            {error && <ErrorBanner onRetry={() => void refreshAll()}>{`活动数据加载失败：${error}`}</ErrorBanner>}
            <StatsStrip />
            <HeatMap daily={daily} loading={loading} />
            <div className="grid grid-cols-1 gap-4 lg:grid-cols-5">
              <RecentActivity />
              <CourseProgressList />
            </div>
          </div>
        </ScrollArea>
      </AfterFirstPaint>
      <ImportDialog open={importOpen} onOpenChange={setImportOpen} />
    </div>
  );
}

