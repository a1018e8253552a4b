import { continueTarget } from '@/lib/courseList';
import { useCoursesStore } from '@/stores/courses';
import type { ActivityItem } from '@/stores/dashboard';

/** Selects the course and opens the stage player at its continue target, if it has one. */
export async function continueCourse(courseId: string): Promise<void> {
  const courses = useCoursesStore.getState();
  await courses.selectCourse(courseId);
  const { currentCourse, progress, selectStage } = useCoursesStore.getState();
  if (currentCourse?.id !== courseId) return;
  const target = continueTarget(currentCourse, progress);
  if (target) selectStage(target.stage, target.questionIndex);
}

/** Opens the stage and question of a recent-activity item; the course page when the stage is gone. */
export async function openActivityItem(item: ActivityItem): Promise<void> {
  if (!item.courseId) return;
  await useCoursesStore.getState().selectCourse(item.courseId);
  const { currentCourse, selectStage } = useCoursesStore.getState();
  if (currentCourse?.id !== item.courseId) return;
  for (const module of currentCourse.modules ?? []) {
    const stage = (module.stages ?? []).find((s) => s.id === item.stageId);
    if (!stage) continue;
    const questions = stage.questions ?? [];
    if (questions.length === 0) return;
    const index = item.questionId ? questions.findIndex((q) => q.id === item.questionId) : -1;
    selectStage(stage, Math.max(0, index));
    return;
  }
}
