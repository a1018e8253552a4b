// Test page of the stage player: the application with the course, progress and stage of the scenario
// (window.__STAGE__) opened, as the course page will open them. Built by the end-to-end setup.
import '@/bridge';
import '@/index.css';
import { createRoot } from 'react-dom/client';
import { Root } from '@/Root';
import { useCoursesStore, type Course, type Progress, type Stage } from '@/stores/courses';

const scenario = (window as unknown as { __STAGE__: { course: Course; progress: Progress; stage: Stage; startIndex?: number } })
  .__STAGE__;
useCoursesStore.setState({
  currentCourse: scenario.course,
  progress: scenario.progress,
  currentStage: scenario.stage,
  pendingStartQuestionIndex: scenario.startIndex ?? null,
});
createRoot(document.getElementById('root')!).render(<Root />);
