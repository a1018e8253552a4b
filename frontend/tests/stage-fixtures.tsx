// The stage player's fixtures: a quiz of a choice, a text and a code question, and its course.
import { act, render, screen, waitFor } from '@testing-library/react';
import { expect } from 'vitest';
import type { PlayerStage } from '@/stage/types';
import { useCoursesStore, type Course, type Progress } from '@/stores/courses';
import { useSettingsStore } from '@/stores/settings';
import StagePlayer from '@/views/StagePlayer';
import { calls } from './backend';

export const choice = {
  id: 'q1',
  type: 'choice',
  content: '1 + 1 = ?',
  hints: [
    { level: 1, content: '想想加法' },
    { level: 2, content: '答案是偶数' },
  ],
  validation: { validationType: 'exact', correctAnswer: '2', distractors: ['3', '4'] },
};
export const text = { id: 'q2', type: 'text_input', content: '写出公式', hints: [], validation: { validationType: 'rubric' } };
export const code = {
  id: 'q3',
  type: 'code',
  content: '打印 hi',
  validation: { validationType: 'code_execution', codeValidation: { language: 'python', starterCodePath: 'starter/q3.py' } },
};

export const quiz: PlayerStage = { id: 's1', title: '基础测验', type: 'quiz', questions: [choice, text, code] };
export const next: PlayerStage = { id: 's2', title: '下一关', type: 'quiz', questions: [text] };

export const course: Course = {
  id: 'c1',
  title: '课程',
  description: '',
  version: '1',
  author: 'a',
  createdAt: '',
  language: 'python',
  modules: [
    { id: 'm0', title: 'M0', stages: [] },
    { id: 'm1', title: 'M1', stages: [quiz, next] },
  ],
};
export const progress: Progress = {
  completedStages: [],
  completedQuestions: [],
  currentStageId: null,
  lastAccessedAt: null,
  stats: { completedStages: 0, totalStages: 2 },
};

export const attempt = (questionId: string, studentAnswer: string, isCorrect: boolean) => ({ questionId, studentAnswer, isCorrect });
export const result = (questionId: string, studentAnswer: string, isCorrect: boolean, extra: object = {}) => ({
  isCorrect,
  evaluation: null,
  attempt: attempt(questionId, studentAnswer, isCorrect),
  ...extra,
});

const initial = { courses: useCoursesStore.getState(), settings: useSettingsStore.getState() };

export const base = {
  get_known_issues: [],
  get_attempt_history: [],
  read_starter: 'print("starter")\n',
  record_study_time: null,
};

/** Opens the stage; resolves once the question's loads have answered (they reset the answer). */
export async function open(stage: PlayerStage, startIndex?: number) {
  useCoursesStore.setState({ currentCourse: course, progress, currentStage: stage, pendingStartQuestionIndex: startIndex ?? null });
  const view = render(<StagePlayer />);
  await waitFor(() => expect(calls().some(([cmd]) => cmd === 'get_attempt_history')).toBe(true));
  await act(() => new Promise((ok) => setTimeout(ok, 0)));
  return view;
}

/** Puts the stores back as they were when the tests began. */
export function resetStores() {
  useCoursesStore.setState(initial.courses, true);
  useSettingsStore.setState(initial.settings, true);
}

export const submitCalls = () => calls().filter(([cmd]) => cmd === 'submit_attempt');
export const submitButton = () => screen.getByRole('button', { name: /^(提交答案|重试|提交中\.\.\.)$/ });
export const nextButton = () => screen.getByRole('button', { name: /下一题|下一阶段/ });

