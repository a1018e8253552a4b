import BookOpen from 'lucide-react/icons/book-open';
import Trash2 from 'lucide-react/icons/trash-2';
import { useMemo, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { Confirm } from '@/components/ui/dialog';
import { ProgressBar, SearchInput, Select, SkeletonRows } from '@/components/ui/misc';
import { ScrollArea } from '@/components/ui/scroll-area';
import { Tooltip } from '@/components/ui/tooltip';
import { filterAndSortCourses, SORTS, type CourseSort } from '@/lib/courseList';
import { percentOf } from '@/lib/format';
import { toast } from '@/lib/toast';
import { asList } from '@/lib/utils';
import { removeCourseDrafts } from '@/stage/drafts';
import { useCoursesStore } from '@/stores/courses';
import { useDashboardStore, type CourseProgressRow } from '@/stores/dashboard';
import { continueCourse } from './actions';

export const deleteQuestion = (title: string) => `确定要删除课程「${title}」吗？此操作不可撤销。`;

/**
 * Deletes a course with its drafts and reloads the dashboard, whether or not the deletion succeeded; a toast
 * says which it was.
 */
export async function deleteCourseAndRefresh(courseId: string): Promise<void> {
  const before = useCoursesStore.getState();
  const title =
    before.courses.find((c) => c.id === courseId)?.title ??
    (before.currentCourse?.id === courseId ? before.currentCourse.title : undefined) ??
    useDashboardStore.getState().courseProgress.find((row) => row.courseId === courseId)?.title ??
    courseId;
  await before.deleteCourse(courseId);
  await useDashboardStore.getState().refreshAll();
  // The reloaded dashboard tells whether the course is gone; without it, the course list and the store's error.
  const { courses, error } = useCoursesStore.getState();
  const dashboard = useDashboardStore.getState();
  const kept =
    dashboard.error === null
      ? dashboard.courseProgress.some((row) => row.courseId === courseId)
      : courses.some((c) => c.id === courseId) || (error !== null && error !== before.error);
  if (kept) {
    const reason = error ?? dashboard.error;
    toast.error(reason ? `删除课程「${title}」失败：${reason}` : `删除课程「${title}」失败`, { duration: 8000 });
    return;
  }
  removeCourseDrafts(courseId);
  toast.success(`已删除课程「${title}」`);
}

function Row({ row }: { row: CourseProgressRow }) {
  const percent = percentOf(row.completedStages, row.totalStages);
  // Events from the confirmation box reach the row through the React tree; only its own clicks open the course.
  const open = (e: MouseEvent) => {
    if (e.currentTarget.contains(e.target as Node)) void continueCourse(row.courseId);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      void continueCourse(row.courseId);
    }
  };
  return (
    <div
      role="button"
      tabIndex={0}
      data-course-row={row.courseId}
      onClick={open}
      onKeyDown={onKeyDown}
      className="group flex items-center gap-3 rounded-md px-2 py-2 text-sm outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring"
    >
      <span className="min-w-0 flex-1 truncate">{row.title}</span>
      <Tooltip content={`${row.completedStages}/${row.totalStages} (${percent}%)`}>
        <span className="flex items-center gap-2">
          <ProgressBar percent={percent} className="w-16" barClassName={percent === 100 ? 'bg-emerald-500' : 'bg-blue-500'} />
          <span className="w-9 text-right text-xs text-muted-foreground">{percent}%</span>
        </span>
      </Tooltip>
      <Confirm message={deleteQuestion(row.title)} onConfirm={() => void deleteCourseAndRefresh(row.courseId)}>
        <button
          type="button"
          aria-label="删除课程"
          title="删除课程"
          onClick={(e) => e.stopPropagation()}
          onKeyDown={(e) => e.stopPropagation()}
          className="rounded-sm p-1 text-red-500 opacity-0 outline-none group-focus-within:opacity-100 group-hover:opacity-100 hover:bg-red-500/10 focus-visible:ring-2 focus-visible:ring-ring"
        >
          <Trash2 className="size-4" />
        </button>
      </Confirm>
    </div>
  );
}

export function CourseProgressList() {
  const rows = asList<CourseProgressRow>(useDashboardStore((s) => s.courseProgress));
  const loading = useDashboardStore((s) => s.loading);
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<CourseSort>('lastAccessed');
  const shown = useMemo(() => filterAndSortCourses(rows, search, sort), [rows, search, sort]);

  return (
    <section className="rounded-lg border border-border p-4 lg:col-span-3">
      <h2 className="mb-3 text-sm font-semibold">课程进度</h2>
      {loading ? (
        <SkeletonRows count={5} className="h-9" />
      ) : rows.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-6 text-sm text-muted-foreground">
          <BookOpen className="size-6" />
          还没有导入课程
        </div>
      ) : (
        <>
          <div className="mb-2 flex gap-2">
            <SearchInput aria-label="搜索课程" placeholder="搜索课程…" value={search} onChange={(e) => setSearch(e.target.value)} />
            <Select aria-label="排序" value={sort} onChange={(e) => setSort(e.target.value as CourseSort)}>
              {SORTS.map((s) => (
                <option key={s.value} value={s.value}>
                  {s.label}
                </option>
              ))}
            </Select>
          </div>
          <ScrollArea className="h-[360px]">
            {shown.length === 0 ? (
              <p className="p-2 text-sm text-muted-foreground">没有匹配的课程</p>
            ) : (
              <div className="flex flex-col gap-0.5 pr-2">
                {shown.map((row) => (
                  <Row key={row.courseId} row={row} />
                ))}
              </div>
            )}
          </ScrollArea>
        </>
      )}
    </section>
  );
}
