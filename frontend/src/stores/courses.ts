import { create } from 'zustand';
import { toast } from '@/lib/toast';
import { invoke } from '@/bridge';
import { arrayOf, invokeChecked, isNumber, isRecord, isString, nullable, optional, shape } from '@/lib/replies';
import { failureText } from '@/lib/utils';
import { useDashboardStore } from './dashboard';
import { llmConfigured, useSettingsStore } from './settings';

export interface CourseSummary {
  id: string;
  title: string;
  version: string;
  author: string;
  [key: string]: unknown;
}

export interface Question {
  id: string;
  validation?: { validationType?: string; [key: string]: unknown } | null;
  [key: string]: unknown;
}

export interface Stage {
  id: string;
  title: string;
  type: string;
  questions: Question[];
  [key: string]: unknown;
}

export interface Module {
  id: string;
  title: string;
  stages: Stage[];
  [key: string]: unknown;
}

export interface Course {
  id: string;
  /** Set by an import: the library held a course of this id, which the package replaced. */
  updated?: boolean;
  title: string;
  description: string;
  version: string;
  author: string;
  createdAt: string;
  language: string;
  modules: Module[];
  [key: string]: unknown;
}

export interface Progress {
  completedStages: string[];
  completedQuestions: string[];
  currentStageId: string | null;
  lastAccessedAt: string | null;
  stats: { completedStages: number; totalStages: number };
  [key: string]: unknown;
}

interface CoursesState {
  courses: CourseSummary[];
  currentCourse: Course | null;
  progress: Progress | null;
  currentStage: Stage | null;
  currentQuestion: Question | null;
  currentQuestionId: string | null;
  lastAttemptResult: unknown;
  pendingStartQuestionIndex: number | null;
  loading: boolean;
  error: string | null;

  loadCourses: () => Promise<void>;
  importCourse: (zipPath: string) => Promise<Course>;
  selectCourse: (courseId: string) => Promise<void>;
  deleteCourse: (courseId: string) => Promise<void>;
  selectStage: (stage: Stage, questionIndex?: number) => void;
  clearStage: () => void;
  setCurrentQuestion: (question: Question | null) => void;
  clearQuestion: () => void;
  setLastAttemptResult: (result: unknown) => void;
  completeStage: (courseId: string, stageId: string) => Promise<void>;
  loadNextStage: (courseId: string) => Promise<void>;
  refreshProgress: (courseId: string) => Promise<void>;
}

const isCourseSummary = shape<CourseSummary>({
  id: isString,
  title: optional(isString),
  version: optional(isString),
  author: optional(isString),
});
const isCourseList = arrayOf(isCourseSummary);

const isQuestion = shape<Question>({ id: isString, validation: optional(isRecord) });
const isStage = shape<Stage>({
  id: isString,
  title: optional(isString),
  type: optional(isString),
  questions: optional(arrayOf(isQuestion)),
});
const isModule = shape<Module>({ id: isString, title: optional(isString), stages: arrayOf(isStage) });
const isCourse = shape<Course>({ id: isString, title: isString, modules: arrayOf(isModule) });

const isProgress = shape<Progress>({
  completedStages: optional(arrayOf(isString)),
  completedQuestions: optional(arrayOf(isString)),
  currentStageId: optional(isString),
  stats: optional(shape({ completedStages: isNumber, totalStages: isNumber })),
});

/** Questions of the course that are graded against a rubric. */
export function countRubricQuestions(course: Course): number {
  let count = 0;
  for (const module of course.modules ?? []) {
    for (const stage of module.stages ?? []) {
      for (const question of stage.questions ?? []) {
        if (question.validation?.validationType === 'rubric') count += 1;
      }
    }
  }
  return count;
}

/**
 * The toasts after a course was imported, from the catalog or from a file; `updated` when it replaced the
 * installed course of that id, whose study records stay.
 */
export function announceImport(title: string, language: unknown, updated = false): void {
  if (updated) {
    toast.success(`「${title}」已更新，学习记录保留`);
    return;
  }
  toast.success(`「${title}」已导入`);
  if (language === 'python') {
    toast.info('Python 课程已导入。如需运行，请到「环境管理」页面准备环境（首次约 1 分钟）。', { duration: 8000 });
  }
}

// Counts the progress reads and writes begun: an answer that a later one has overtaken is dropped.
let progressCalls = 0;

export const useCoursesStore = create<CoursesState>()((set, get) => ({
  courses: [],
  currentCourse: null,
  progress: null,
  currentStage: null,
  currentQuestion: null,
  currentQuestionId: null,
  lastAttemptResult: null,
  pendingStartQuestionIndex: null,
  loading: false,
  error: null,

  loadCourses: async () => {
    set({ loading: true, error: null });
    try {
      const courses = await invokeChecked('list_courses', isCourseList);
      set({ courses, loading: false });
    } catch (reason) {
      set({ error: failureText(reason), loading: false });
    }
  },

  importCourse: async (zipPath) => {
    set({ loading: true, error: null });
    let course: Course;
    try {
      course = await invokeChecked('import_course', isCourse, { zipPath });
      const courses = await invokeChecked('list_courses', isCourseList);
      set({ courses, loading: false });
    } catch (reason) {
      const text = failureText(reason);
      set({ error: text, loading: false });
      throw new Error(text);
    }
    // The warning is about a missing LLM service: with one configured the rubric questions are graded.
    const rubric = countRubricQuestions(course);
    if (rubric > 0 && !llmConfigured(useSettingsStore.getState().config)) {
      toast.warning(
        `课程「${course.title}」包含 ${rubric} 道 LLM 判分题（简答评分）：未配置 LLM 时这些题将按精确匹配判分，建议在设置中配置 LLM。`,
        { duration: 10_000 },
      );
    }
    return course;
  },

  selectCourse: async (courseId) => {
    set({ loading: true, error: null });
    try {
      const [currentCourse, progress] = await Promise.all([
        invokeChecked('get_course', isCourse, { courseId }),
        invokeChecked('get_progress', isProgress, { courseId }),
      ]);
      set({ currentCourse, progress, loading: false });
    } catch (reason) {
      set({ error: failureText(reason), loading: false });
    }
  },

  deleteCourse: async (courseId) => {
    try {
      await invoke('delete_course', { courseId });
      const courses = await invokeChecked('list_courses', isCourseList);
      if (get().currentCourse?.id === courseId) {
        set({
          currentCourse: null,
          progress: null,
          currentStage: null,
          currentQuestion: null,
          currentQuestionId: null,
          pendingStartQuestionIndex: null,
        });
      }
      set({ courses });
    } catch (reason) {
      set({ error: failureText(reason) });
    }
  },

  selectStage: (stage, questionIndex) =>
    set({
      currentStage: stage,
      currentQuestion: null,
      currentQuestionId: null,
      pendingStartQuestionIndex: questionIndex ?? null,
    }),

  clearStage: () => {
    set({ currentStage: null, currentQuestion: null, currentQuestionId: null, pendingStartQuestionIndex: null });
    void useDashboardStore.getState().refreshAll();
  },

  setCurrentQuestion: (question) => set({ currentQuestion: question, currentQuestionId: question?.id ?? null }),
  clearQuestion: () => set({ currentQuestion: null, currentQuestionId: null }),
  setLastAttemptResult: (result) => set({ lastAttemptResult: result }),

  completeStage: async (courseId, stageId) => {
    progressCalls += 1;
    try {
      const progress = await invokeChecked('update_progress', isProgress, { courseId, stageId });
      set({ progress });
    } catch (reason) {
      set({ error: failureText(reason) });
    }
  },

  loadNextStage: async (courseId) => {
    try {
      const stage = await invokeChecked('get_next_stage', nullable(isStage), { courseId });
      // At the end of the course the player closes, and its question goes with it.
      set(stage ? { currentStage: stage } : { currentStage: null, currentQuestion: null, currentQuestionId: null });
      if (!stage) {
        const progress = await invokeChecked('get_progress', isProgress, { courseId });
        set({ progress });
      }
    } catch (reason) {
      set({ error: failureText(reason) });
    }
  },

  // The progress of the current course read again: answers and stages move it on the back end. An answer
  // for a course that is no longer current, or overtaken by a later call, is dropped.
  refreshProgress: async (courseId) => {
    const call = ++progressCalls;
    try {
      const progress = await invokeChecked('get_progress', isProgress, { courseId });
      if (call === progressCalls && get().currentCourse?.id === courseId) set({ progress });
    } catch (reason) {
      set({ error: failureText(reason) });
    }
  },
}));
