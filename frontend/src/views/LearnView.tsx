import { useCallback, useEffect, useState } from 'react';
import { listen } from '@/bridge';
import { ErrorBanner } from '@/components/ui/misc';
import { useCoursesStore } from '@/stores/courses';
import { useDashboardStore } from '@/stores/dashboard';
import { CoursePage } from './learn/CoursePage';
import { Dashboard } from './learn/Dashboard';

export const ACTIVITY_REFRESH_DELAY_MS = 800;

/** Reloads the dashboard 800 ms after the last of a burst of "activity-updated" events. */
function useActivityRefresh() {
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const unlisten = listen('activity-updated', () => {
      clearTimeout(timer);
      timer = setTimeout(() => void useDashboardStore.getState().refreshAll(), ACTIVITY_REFRESH_DELAY_MS);
    });
    return () => {
      clearTimeout(timer);
      unlisten();
    };
  }, []);
}

/** Loads the course list; the failure of that load, kept apart from the store's other errors. */
function useCourseList() {
  const [failure, setFailure] = useState<string | null>(null);
  const load = useCallback(async () => {
    await useCoursesStore.getState().loadCourses();
    setFailure(useCoursesStore.getState().error);
  }, []);
  useEffect(() => {
    void load();
  }, [load]);
  return { failure, reload: () => void load() };
}

export default function LearnView() {
  const course = useCoursesStore((s) => s.currentCourse);
  const list = useCourseList();
  useActivityRefresh();
  // One tree whether or not the banner shows, so the page below keeps its state.
  return (
    <div className="flex h-full flex-col">
      {list.failure && (
        <div className="shrink-0 px-4 pt-3">
          <ErrorBanner onRetry={list.reload}>{`课程数据加载失败：${list.failure}`}</ErrorBanner>
        </div>
      )}
      <div className="min-h-0 flex-1">{course ? <CoursePage course={course} /> : <Dashboard />}</div>
    </div>
  );
}
