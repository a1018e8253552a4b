import { create } from 'zustand';
import { arrayOf, invokeChecked, isNumber, isString, optional, shape } from '@/lib/replies';
import { failureText } from '@/lib/utils';

export interface LearningSummary {
  totalAttempts: number;
  totalCorrect: number;
  currentStreakDays: number;
  totalStagesCompleted: number;
  totalTimeSpentSeconds: number;
  [key: string]: unknown;
}

export interface DailyActivity {
  date: string;
  questionAttempts: number;
  stagesCompleted: number;
  timeSpentSeconds: number;
}

export interface ActivityItem {
  id: string;
  kind: string;
  timestamp: string;
  courseId: string;
  courseTitle: string;
  moduleTitle?: string | null;
  stageTitle?: string | null;
  stageId?: string | null;
  questionId?: string | null;
}

export interface CourseProgressRow {
  courseId: string;
  title: string;
  author: string;
  createdAt: string;
  importedAt: string;
  lastAccessedAt: string | null;
  completedStages: number;
  totalStages: number;
}

interface DashboardState {
  summary: LearningSummary | null;
  daily: DailyActivity[];
  recent: ActivityItem[];
  courseProgress: CourseProgressRow[];
  loading: boolean;
  error: string | null;
  loadDashboard: () => Promise<void>;
  refreshAll: () => Promise<void>;
  addLocalStudyTime: (seconds: number) => void;
}

const isSummary = shape<LearningSummary>({
  totalAttempts: isNumber,
  totalCorrect: isNumber,
  currentStreakDays: isNumber,
  totalStagesCompleted: isNumber,
  totalTimeSpentSeconds: isNumber,
});
const isDailyList = arrayOf(
  shape<DailyActivity>({
    date: isString,
    questionAttempts: optional(isNumber),
    stagesCompleted: optional(isNumber),
    timeSpentSeconds: optional(isNumber),
  }),
);
const isActivityList = arrayOf(
  shape<ActivityItem>({
    id: isString,
    kind: optional(isString),
    timestamp: optional(isString),
    courseId: optional(isString),
    courseTitle: optional(isString),
  }),
);
const isProgressRows = arrayOf(
  shape<CourseProgressRow>({
    courseId: isString,
    title: optional(isString),
    completedStages: optional(isNumber),
    totalStages: optional(isNumber),
  }),
);

/** The last twelve calendar months up to now, as "YYYY-MM-DD" of their UTC text. */
export function activityRange(now = new Date()): { startDate: string; endDate: string } {
  const start = new Date(now);
  start.setMonth(start.getMonth() - 12);
  return { startDate: start.toISOString().slice(0, 10), endDate: now.toISOString().slice(0, 10) };
}

export const useDashboardStore = create<DashboardState>()((set, get) => ({
  summary: null,
  daily: [],
  recent: [],
  courseProgress: [],
  loading: false,
  error: null,

  loadDashboard: async () => {
    set({ loading: true, error: null });
    try {
      const [summary, recent, courseProgress, daily] = await Promise.all([
        invokeChecked('get_learning_activity_summary', isSummary),
        invokeChecked('get_recent_activity', isActivityList, { limit: 30 }),
        invokeChecked('get_course_progress_summary', isProgressRows),
        invokeChecked('get_daily_activity', isDailyList, activityRange()),
      ]);
      set({ summary, recent, courseProgress, daily, loading: false });
    } catch (reason) {
      set({ error: failureText(reason), loading: false });
    }
  },

  refreshAll: () => get().loadDashboard(),

  addLocalStudyTime: (seconds) => {
    const { summary } = get();
    if (!summary) return;
    set({ summary: { ...summary, totalTimeSpentSeconds: summary.totalTimeSpentSeconds + seconds } });
  },
}));
