import { useEffect } from 'react';
import { listen } from '@/bridge';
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

export default function LearnView() {
  const course = useCoursesStore((s) => s.currentCourse);
  useEffect(() => {
    void useCoursesStore.getState().loadCourses();
  }, []);
  useActivityRefresh();
  return course ? <CoursePage course={course} /> : <Dashboard />;
}
