import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TooltipProvider } from '@/components/ui/tooltip';
import { useCoursesStore } from '@/stores/courses';
import { useDashboardStore } from '@/stores/dashboard';
import AuthoringView from '@/views/AuthoringView';
import { continueCourse, openActivityItem } from '@/views/learn/actions';
import { statValues } from '@/views/learn/Dashboard';
import LearnView from '@/views/LearnView';
import { applyPreset, parsePort } from '@/views/SettingsView';
import { envState } from '@/views/VenvView';
import { backend, calls } from './backend';
import { course } from './fixtures';

vi.mock('@/bridge', async (importOriginal) => ({ ...(await importOriginal<object>()), invoke: vi.fn() }));
vi.mock('sonner', () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn() }) }));

const initial = { courses: useCoursesStore.getState(), dashboard: useDashboardStore.getState() };
beforeEach(() => {
  useCoursesStore.setState(initial.courses, true);
  useDashboardStore.setState(initial.dashboard, true);
});

const COURSE = course([
  ['m1', [['s1', ['q1', 'q2']]]],
  ['m2', [['s2', []]]],
]);
const PROGRESS = { completedStages: [], completedQuestions: ['q1'], currentStageId: null, lastAccessedAt: null, stats: { completedStages: 0, totalStages: 2 } };

describe('opening courses', () => {
  const item = (stageId: string | null, questionId: string | null) => ({
    id: 'r',
    kind: 'attempt_correct',
    timestamp: '',
    courseId: 'c1',
    courseTitle: 'C1',
    stageId,
    questionId,
  });

  it.each([
    ['at the item\'s question', 's1', 'q2', 's1', 1],
    ['at the first question when the question is unknown', 's1', 'q9', 's1', 0],
    ['at the first question when none is given', 's1', null, 's1', 0],
    ['not at all when the stage is gone', 'gone', 'q1', null, null],
    ['not at all when the stage has no questions', 's2', null, null, null],
  ])('an activity item opens its stage %s', async (_, stageId, questionId, stage, index) => {
    backend({ get_course: COURSE, get_progress: PROGRESS });
    await openActivityItem(item(stageId, questionId));
    const state = useCoursesStore.getState();
    expect(state.currentCourse?.id).toBe('c1');
    expect(state.currentStage?.id ?? null).toBe(stage);
    expect(state.pendingStartQuestionIndex).toBe(index);
  });

  it('continues a course at its first unanswered question, and stays on the page when the selection fails', async () => {
    backend({ get_course: COURSE, get_progress: PROGRESS });
    await continueCourse('c1');
    expect([useCoursesStore.getState().currentStage?.id, useCoursesStore.getState().pendingStartQuestionIndex]).toEqual(['s1', 1]);

    useCoursesStore.setState(initial.courses, true);
    backend({ get_course: 'x', get_progress: PROGRESS });
    vi.mocked((await import('@/bridge')).invoke).mockRejectedValueOnce('Course not found: c1');
    await continueCourse('c1');
    expect(useCoursesStore.getState().currentStage).toBeNull();
    expect(useCoursesStore.getState().error).toBe('Course not found: c1');
  });
});

describe('dashboard', () => {
  it('reads "--" for the accuracy without attempts and for every figure without a summary', () => {
    const summary = { totalAttempts: 0, totalCorrect: 0, currentStreakDays: 0, totalStagesCompleted: 0, totalTimeSpentSeconds: 3570 };
    expect(statValues(summary, 0)).toEqual(['0 天', '0 题', '--', '0 个', '1 小时']);
    expect(statValues(null, 3)).toEqual(['--', '--', '--', '--', '--']);
  });

  describe('with fake timers', () => {
    beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
    afterEach(() => vi.useRealTimers());

    it('reloads 800 ms after the last of several "activity-updated" events, and not after leaving', async () => {
      backend({
        list_courses: [],
        get_learning_activity_summary: null,
        get_recent_activity: [],
        get_course_progress_summary: [],
        get_daily_activity: [],
      });
      const view = render(
        <TooltipProvider>
          <LearnView />
        </TooltipProvider>,
      );
      const loads = () => calls().filter(([c]) => c === 'get_learning_activity_summary').length;
      await act(async () => {});
      expect(loads()).toBe(1);
      for (let i = 0; i < 5; i++) {
        act(() => window.__QUORVEL__!.event('activity-updated', null));
        await act(async () => vi.advanceTimersByTime(100));
      }
      await act(async () => vi.advanceTimersByTime(699));
      expect(loads()).toBe(1);
      await act(async () => vi.advanceTimersByTime(1));
      expect(loads()).toBe(2);

      act(() => window.__QUORVEL__!.event('activity-updated', null));
      view.unmount();
      await act(async () => vi.advanceTimersByTime(2000));
      act(() => window.__QUORVEL__!.event('activity-updated', null));
      await act(async () => vi.advanceTimersByTime(2000));
      expect(loads()).toBe(2);
    });
  });
});

describe('settings', () => {
  it.each([
    ['', null],
    ['80', null],
    ['1023', null],
    ['65536', null],
    ['abc', null],
    ['1024', 1024],
    ['9870', 9870],
    ['9871.7', 9871],
    [' 65535 ', 65535],
  ])('the port field "%s" gives %s', (text, port) => expect(parsePort(text)).toBe(port));

  it('fills a preset\'s address and model, keeps the key, and "自定义" changes only the provider', () => {
    const form = { provider: 'deepseek', base_url: 'x', api_key: 'sk-1', model: 'm' };
    const openai = applyPreset(form, 'openai');
    expect(openai).toEqual({ provider: 'openai', base_url: 'https://api.openai.com/v1', api_key: 'sk-1', model: 'gpt-4o' });
    expect(applyPreset(openai, 'custom')).toEqual({ ...openai, provider: 'custom' });
    expect(applyPreset(form, 'ollama')).toMatchObject({ base_url: 'http://localhost:11434/v1', model: 'llama3', api_key: 'sk-1' });
  });
});

describe('environments', () => {
  it.each([
    [{ uvAvailable: false, venvExists: true, usesDefault: true }, 'no-uv'],
    [{ uvAvailable: true, venvExists: false, usesDefault: true }, 'missing'],
    [{ uvAvailable: true, venvExists: true, usesDefault: true, uvLockExists: false }, 'ready'],
    [{ uvAvailable: true, venvExists: true, usesDefault: false, uvLockExists: true }, 'ready'],
    [{ uvAvailable: true, venvExists: true, usesDefault: false, uvLockExists: false }, 'maybe-stale'],
  ])('%j is %s', (status, state) => expect(envState({ courseId: 'c', ...status })).toBe(state));
});

describe('authoring guides', () => {
  afterEach(() => vi.useRealTimers());

  it('shows the copied mark for 2 s after the first of two copies', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(
      <TooltipProvider>
        <AuthoringView />
      </TooltipProvider>,
    );
    const button = await screen.findByRole('button', { name: '复制 Markdown' });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await act(async () => fireEvent.click(button));
    expect(writeText).toHaveBeenCalledWith(expect.stringMatching(/^# 课程制作概览\r\n/));
    await act(async () => vi.advanceTimersByTime(1500));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '已复制' })));
    await act(async () => vi.advanceTimersByTime(499));
    expect(screen.queryByRole('button', { name: '已复制' })).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('button', { name: '复制 Markdown' })).not.toBeNull();
    expect(writeText).toHaveBeenCalledTimes(2);
  });
});
