// Where the stage player stood when another view of the shell replaced it. Switching views is no new
// entry of the stage: coming back, the player takes up the same question, phase and verdict. Any change
// of the courses store's current stage (another stage, the back button, the end of the course) forgets it.
import { useCoursesStore } from '@/stores/courses';
import type { SubmitError } from './submission';
import type { SubmitResult } from './types';

export type Phase = 'video' | 'lecture' | 'checkpoint' | 'answering' | 'feedback';

export interface ParkedPlayer {
  stageId: string;
  courseId: string | null;
  freeBrowse: boolean;
  questionIndex: number;
  phase: Phase;
  lastResult: SubmitResult | null;
  submitError: SubmitError | null;
  passed: ReadonlySet<string>;
}

let parked: ParkedPlayer | null = null;

useCoursesStore.subscribe((state, before) => {
  if (state.currentStage !== before.currentStage) parked = null;
});

/** Keeps the player's place when it goes while the store still holds its stage. */
export function parkPlayer(place: ParkedPlayer): void {
  parked = useCoursesStore.getState().currentStage?.id === place.stageId ? place : null;
}

/** The place kept for this stage, course and mode, taken once; none for anything else. */
export function takeParkedPlayer(stageId: string, courseId: string | null, freeBrowse: boolean): ParkedPlayer | null {
  const place = parked;
  parked = null;
  if (!place || place.stageId !== stageId || place.courseId !== courseId || place.freeBrowse !== freeBrowse) return null;
  return place;
}
