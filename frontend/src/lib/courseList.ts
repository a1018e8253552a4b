// The course progress list's filter and order, and where continuing a course opens it.
import { latestTime } from '@/lib/format';
import { asList } from '@/lib/utils';
import type { Course, Module, Progress, Question, Stage } from '@/stores/courses';
import type { ActivityItem, CourseProgressRow } from '@/stores/dashboard';

export type CourseSort = 'lastAccessed' | 'title' | 'createdAt' | 'importedAt';

export const SORTS: { value: CourseSort; label: string }[] = [
  { value: 'lastAccessed', label: '最近学习' },
  { value: 'title', label: '标题' },
  { value: 'createdAt', label: '创建日期' },
  { value: 'importedAt', label: '导入日期' },
];

const collator = new Intl.Collator('zh-CN');
const text = (v: unknown) => (typeof v === 'string' ? v : '');
const descending = (a: string, b: string) => (a < b ? 1 : a > b ? -1 : 0);

export function filterAndSortCourses(rows: CourseProgressRow[], search: string, sort: CourseSort): CourseProgressRow[] {
  const needle = search.trim().toLowerCase();
  const kept = needle
    ? rows.filter((r) => text(r.title).toLowerCase().includes(needle) || text(r.author).toLowerCase().includes(needle))
    : [...rows];
  const field = sort === 'lastAccessed' ? 'lastAccessedAt' : sort;
  return kept.sort((a, b) =>
    field === 'title' ? collator.compare(text(a.title), text(b.title)) : descending(text(a[field]), text(b[field])),
  );
}

export interface ContinueTarget {
  stage: Stage;
  module: Module;
  questionIndex: number;
}

/** The first uncompleted stage at its first unanswered question; the last stage once all are done. */
export function continueTarget(course: Course | null, progress: Progress | null): ContinueTarget | null {
  const modules = asList<Module>(course?.modules);
  if (modules.length === 0) return null;
  const doneStages = new Set(progress?.completedStages ?? []);
  let target: { stage: Stage; module: Module } | null = null;
  outer: for (const module of modules) {
    for (const stage of asList<Stage>(module.stages)) {
      if (!doneStages.has(stage.id)) {
        target = { stage, module };
        break outer;
      }
    }
  }
  if (!target) {
    const module = modules[modules.length - 1];
    const stages = asList<Stage>(module.stages);
    if (stages.length === 0) return null;
    target = { stage: stages[stages.length - 1], module };
  }
  const questions = asList<Question>(target.stage.questions);
  const answered = new Set(progress?.completedQuestions ?? []);
  let questionIndex = questions.findIndex((q) => !answered.has(q.id));
  if (questionIndex < 0) questionIndex = Math.max(0, questions.length - 1);
  if (!questions[questionIndex]) return null;
  return { ...target, questionIndex };
}

/** completed, total and percent of a course as its page shows them. */
export function courseCounts(course: Course, progress: Progress | null) {
  const completed = progress?.stats?.completedStages ?? 0;
  const total =
    progress?.stats?.totalStages ?? asList<Module>(course.modules).reduce((n, m) => n + asList(m.stages).length, 0);
  const percent = total > 0 ? Math.round((completed / total) * 100) : 0;
  const started = !!progress?.currentStageId || completed > 0;
  const finished = total > 0 && completed >= total;
  return { completed, total, percent, started, finished };
}

/**
 * The learner's last activity in a course: the progress record's last access, or a later line of the
 * activity log (answers and stages do not all move the record's time).
 */
export function lastActivity(courseId: string, progress: Progress | null, recent: readonly ActivityItem[]): string | null {
  return latestTime([progress?.lastAccessedAt, ...recent.filter((item) => item?.courseId === courseId).map((item) => item.timestamp)]);
}
