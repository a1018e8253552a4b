// The learner's work and progress in the stage player: drafts that outlive the player, a pass that a
// later wrong answer does not take back, a backward jump that says so, the pane on the verdict, the
// hints that the feedback showed, the progress read again and the place kept while another view shows,
// and when a verdict is shown again.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { debugComponents } from '@/lib/debugProviders';
import { toast } from '@/lib/toast';
import { draftKey } from '@/stage/drafts';
import { useCoursesStore, type Course } from '@/stores/courses';
import { useSettingsStore } from '@/stores/settings';
import StagePlayer from '@/views/StagePlayer';
import { backend, calls } from './backend';
import { attempt, base, course, nextButton, open, progress, quiz, resetStores, result, submitButton, submitCalls } from './stage-fixtures';

vi.mock('@/bridge', async (importOriginal) => ({ ...(await importOriginal<object>()), invoke: vi.fn() }));
vi.mock('@/lib/toast', () => ({
  toast: { success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), loading: vi.fn(), message: vi.fn(), dismiss: vi.fn() },
}));

beforeEach(() => {
  resetStores();
  vi.mocked(toast.info).mockClear();
});

/** Answers the choice question q1 right ("2"), then wrong ("3"). */
async function answerRightThenWrong() {
    fireEvent.click(await screen.findByRole('button', { name: '2', pressed: false }));
    fireEvent.click(submitButton());
    await screen.findByText('回答正确！');
    fireEvent.click(screen.getByRole('button', { name: '3' }));
    fireEvent.click(submitButton());
    await screen.findByText('回答错误，请重试');
}

/** Resolves on the change of the page that first shows `text`, before anything React runs after a render. */
function firstShown(text: string): Promise<void> {
  return new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (!document.body.textContent?.includes(text)) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

const source = () => (debugComponents().AnswerEditor as { source: string } | undefined)?.source;
const tab = (name: string) => screen.getByRole('tab', { name });

describe('drafts', () => {
  it('keeps what the learner wrote when the player closes, and opens on it next time', async () => {
    backend(base);
    const first = await open(quiz, 1);
    fireEvent.change(await screen.findByTestId('answer-text'), { target: { value: 'E = mc^2' } });
    first.unmount();
    expect(localStorage.getItem(draftKey('c1', 'q2'))).toBe('E = mc^2');

    await open(quiz, 1);
    expect(((await screen.findByTestId('answer-text')) as HTMLTextAreaElement).value).toBe('E = mc^2');
    // An emptied answer leaves no draft, so the question opens as it would without one.
    fireEvent.change(screen.getByTestId('answer-text'), { target: { value: '' } });
    expect(localStorage.getItem(draftKey('c1', 'q2'))).toBeNull();
  });

  it.each([
    ['the draft', { [draftKey('c1', 'q3')]: 'print(2)' }, [attempt('q3', 'print(1)', false)], 'print(2)'],
    ['the last answer when there is no draft', {}, [attempt('q3', 'print(1)', false)], 'print(1)'],
    ['the last answer when only another course has a draft', { [draftKey('c2', 'q3')]: 'other' }, [attempt('q3', 'print(1)', true)], 'print(1)'],
    ['the starter text when never answered', {}, [], 'print("starter")\n'],
  ])('a code question opens on %s', async (_name, drafts, history, expected) => {
    for (const [key, value] of Object.entries(drafts)) localStorage.setItem(key, value);
    backend({ ...base, get_attempt_history: history });
    await open(quiz, 2);
    await waitFor(() => expect(source()).toBe(expected));
    await waitFor(() => expect(document.querySelector('.cm-content')?.textContent).toContain(expected.trim()));
  });

  it('asks for the question\'s history in its own course', async () => {
    backend({ ...base });
    await open(quiz, 2);
    const asked = calls().filter(([cmd]) => cmd === 'get_attempt_history').map(([, args]) => args);
    expect(asked).toContainEqual({ questionId: 'q3', courseId: course.id });
    expect(asked.every((args) => (args as { courseId?: string }).courseId === course.id)).toBe(true);
  });

  it('keeps what is typed while the question\'s loads are still on their way', async () => {
    let answerHistory!: (list: unknown) => void;
    backend({ ...base, get_attempt_history: () => new Promise((ok) => (answerHistory = ok)) });
    await open(quiz, 1);
    fireEvent.change(await screen.findByTestId('answer-text'), { target: { value: '早写的' } });
    await act(async () => answerHistory([attempt('q2', '旧答案', false)]));
    expect((screen.getByTestId('answer-text') as HTMLTextAreaElement).value).toBe('早写的');
  });
});

describe('moving on', () => {
  const byAnswer = (args: Record<string, unknown>) => result('q1', String(args.studentAnswer), args.studentAnswer === '2');

  it('keeps a question passed after a wrong resubmission', async () => {
    backend({ ...base, submit_attempt: byAnswer });
    await open(quiz);
    await answerRightThenWrong();
    expect(submitCalls()).toHaveLength(2);
    expect(nextButton()).toHaveProperty('disabled', false);
  });

  it('lets a question answered right in an earlier visit move on at once', async () => {
    backend(base);
    useCoursesStore.setState({ progress: { ...progress, completedQuestions: ['q1'] } });
    await open(quiz);
    await screen.findAllByTestId('choice-option');
    useCoursesStore.setState({ progress: { ...progress, completedQuestions: ['q1'] } });
    await waitFor(() => expect(nextButton()).toHaveProperty('disabled', false));
  });

  const earlier = { id: 's0', title: '热身', type: 'quiz', questions: [quiz.questions[1]] };
  const later = { id: 's9', title: '收尾', type: 'quiz', questions: [quiz.questions[1]] };
  const withStages = (): Course => ({ ...course, modules: [{ id: 'm1', title: 'M1', stages: [earlier, quiz, later] }] });

  it.each([
    ['an unfinished stage before it is announced', earlier, '前面的阶段「热身」尚未完成，已转到该阶段。'],
    ['the stage after it opens without a word', later, null],
  ])('after the last question, %s', async (_name, nextStage, notice) => {
    backend({ ...base, update_progress: progress, get_next_stage: nextStage });
    useSettingsStore.setState({ freeBrowseMode: true });
    useCoursesStore.setState({ currentCourse: withStages() });
    await open(quiz, 2);
    useCoursesStore.setState({ currentCourse: withStages() });
    fireEvent.click(await screen.findByRole('button', { name: /下一阶段/ }));
    expect(await screen.findByRole('heading', { name: nextStage.title })).toBeTruthy();
    if (notice) expect(toast.info).toHaveBeenCalledWith(notice, expect.anything());
    else expect(toast.info).not.toHaveBeenCalled();
  });
});

describe('the pane after a verdict', () => {
  const runOutput = { stdout: 'hi\n', stderr: '', exitCode: 0, durationMs: 5, truncated: false };
  const chart = [{ filename: 'a.ucv.json', contentType: 'ucv', content: btoa('{"axes":[]}') }];

  it('opens on the feedback after every submission, also over the run output a wrong answer printed', async () => {
    backend({ ...base, submit_attempt: (args: Record<string, unknown>) => result('q3', String(args.studentAnswer), false, { runOutput }) });
    await open(quiz, 2);
    await waitFor(() => expect(source()).toBe('print("starter")\n'));
    fireEvent.click(submitButton());
    await firstShown('回答错误，请重试');
    expect(tab('评测反馈').getAttribute('aria-selected')).toBe('true');

    // A tab picked the moment the verdict shows stays picked.
    fireEvent.click(tab('运行输出'));
    expect(screen.getByTestId('run-status').textContent).toContain('退出码：0');
    act(() => window.dispatchEvent(new CustomEvent('debug:set-answer', { detail: 'print(3)' })));
    fireEvent.click(submitButton());
    await waitFor(() => expect(submitCalls()).toHaveLength(2));
    await waitFor(() => expect(tab('评测反馈').getAttribute('aria-selected')).toBe('true'));
    // The same answer again makes no call and shows its verdict again.
    fireEvent.click(tab('运行输出'));
    fireEvent.click(submitButton());
    await waitFor(() => expect(tab('评测反馈').getAttribute('aria-selected')).toBe('true'));
    expect(submitCalls()).toHaveLength(2);
  });

  it('opens on the chart after a chart answer', async () => {
    backend({ ...base, push_debug_log: null, push_viz_result: null, submit_attempt: result('q3', 'print("starter")\n', true, { runOutput, visualizationData: chart }) });
    await open(quiz, 2);
    await waitFor(() => expect(source()).toBe('print("starter")\n'));
    fireEvent.click(submitButton());
    await screen.findByRole('tab', { name: '可视化输出', selected: true });
  });
});

describe('hints and the feedback', () => {
  const evaluation = (score: string) => ({ score, nextHint: '想想加法' });

  it('counts the hint that the feedback of a wrong answer showed as revealed', async () => {
    backend({ ...base, submit_attempt: result('q1', '3', false, { evaluation: evaluation('wrong') }) });
    await open(quiz);
    fireEvent.click(await screen.findByRole('button', { name: '3', pressed: false }));
    fireEvent.click(submitButton());
    const panel = await screen.findByTestId('feedback-panel');
    expect(within(panel).getByText('想想加法')).toBeTruthy();
    // The verdict's effect counts the hint after the panel shows.
    expect(await screen.findByRole('button', { name: /显示提示 \(1\/2\)/ })).toBeTruthy();
    fireEvent.click(tab('提示'));
    expect(screen.getAllByTestId('hint')).toHaveLength(1);
  });

  it('shows no hint under a correct answer and leaves the counter alone', async () => {
    backend({ ...base, submit_attempt: result('q1', '2', true, { evaluation: evaluation('correct') }) });
    await open(quiz);
    fireEvent.click(await screen.findByRole('button', { name: '2', pressed: false }));
    fireEvent.click(submitButton());
    const panel = await screen.findByTestId('feedback-panel');
    expect(within(panel).queryByText('想想加法')).toBeNull();
    expect(screen.getByRole('button', { name: /显示提示 \(0\/2\)/ })).toBeTruthy();
  });
});

describe('coming back to a stage', () => {
  // A back end whose progress grows with the right answers, as the judge records them.
  const RIGHT: Record<string, string> = { q1: '2', q2: 'E = mc^2' };
  function judgingBackend() {
    const solved: string[] = [];
    backend({
      ...base,
      get_progress: () => ({ ...progress, completedQuestions: [...solved] }),
      submit_attempt: (args: Record<string, unknown>) => {
        const id = String(args.questionId);
        const right = RIGHT[id] === args.studentAnswer;
        if (right && !solved.includes(id)) solved.push(id);
        return result(id, String(args.studentAnswer), right);
      },
    });
  }
  const answerText = async (value: string) => fireEvent.change(await screen.findByTestId('answer-text'), { target: { value } });
  const counter = () => screen.getByTestId('question-counter').textContent;

  it('reads the progress on entry and after each submission', async () => {
    judgingBackend();
    await open(quiz, 1);
    const reads = () => calls().filter(([cmd]) => cmd === 'get_progress').length;
    await waitFor(() => expect(reads()).toBeGreaterThan(0));
    const before = reads();
    await answerText('E = mc^2');
    fireEvent.click(submitButton());
    await screen.findByText('回答正确！');
    await waitFor(() => expect(useCoursesStore.getState().progress?.completedQuestions).toEqual(['q2']));
    expect(reads()).toBe(before + 1);
  });

  it('finds a question solved in this visit passed when the stage is opened again, also after a wrong answer to it', async () => {
    judgingBackend();
    await open(quiz);
    await answerRightThenWrong();

    // Back to the course page and into the stage again from the outline: a new entry at question 1.
    act(() => useCoursesStore.getState().clearStage());
    act(() => useCoursesStore.getState().selectStage(quiz));
    await waitFor(() => expect(counter()).toBe('· 第 1 / 3 题'));
    expect(screen.getByText('尚未提交答案')).toBeTruthy();
    await waitFor(() => expect(nextButton()).toHaveProperty('disabled', false));
  });

  it('takes up the same question and verdict after another view was shown, and enters anew after the back button', async () => {
    judgingBackend();
    const first = await open(quiz, 1);
    await answerText('E = mc^2');
    fireEvent.click(submitButton());
    await screen.findByText('回答正确！');
    // Another view of the shell replaces the player; the store keeps the stage.
    first.unmount();
    render(<StagePlayer />);
    await waitFor(() => expect(counter()).toBe('· 第 2 / 3 题'));
    expect(await screen.findByText('回答正确！')).toBeTruthy();
    expect(nextButton()).toHaveProperty('disabled', false);

    fireEvent.click(screen.getByRole('button', { name: '返回' }));
    act(() => useCoursesStore.getState().selectStage(quiz));
    await waitFor(() => expect(counter()).toBe('· 第 1 / 3 题'));
  });

  it('comes back to the questions of a lecture stage, not to its lecture', async () => {
    backend({ ...base, get_progress: progress, resolve_asset_path: '/c1/slide.svg' });
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
    const lectured = { ...quiz, type: 'lecture_then_question', lecture: { id: 'l1', slides: [{ imagePath: 'slide.svg' }] } };
    const first = await open(lectured);
    fireEvent.click(await screen.findByRole('button', { name: '开始答题' }));
    await waitFor(() => expect(counter()).toBe('· 第 1 / 3 题'));
    first.unmount();
    render(<StagePlayer />);
    await waitFor(() => expect(counter()).toBe('· 第 1 / 3 题'));
    expect(screen.queryByTestId('lecture-player')).toBeNull();
  });
});

describe('a verdict shown again', () => {
  const brokenRun = { stdout: '', stderr: 'marvex: cannot start', exitCode: 127, durationMs: 3, truncated: false };

  it('never stands for a new run after the run failed: "重试" on the unchanged answer runs it again', async () => {
    let runs = 0;
    backend({
      ...base,
      get_progress: progress,
      submit_attempt: (args: Record<string, unknown>) =>
        ++runs === 1
          ? result('q3', String(args.studentAnswer), false, { runOutput: brokenRun, evaluation: { errorType: 'runtime_error' } })
          : result('q3', String(args.studentAnswer), true),
    });
    await open(quiz, 2);
    await waitFor(() => expect(source()).toBe('print("starter")\n'));
    fireEvent.click(submitButton());
    await screen.findByText('回答错误，请重试');
    fireEvent.click(screen.getByRole('button', { name: /重试/ }));
    expect(await screen.findByText('回答正确！')).toBeTruthy();
    expect(submitCalls().map(([, args]) => args?.studentAnswer)).toEqual(['print("starter")\n', 'print("starter")\n']);
  });

  it('goes when a new submission starts: a time-out shows without the earlier answer\'s verdict', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    backend({
      ...base,
      get_progress: progress,
      submit_attempt: (args: Record<string, unknown>) => {
        if (args.studentAnswer === 'slow') throw JSON.stringify({ kind: 'timeout', limit_ms: 30000 });
        return result('q2', String(args.studentAnswer), false);
      },
    });
    await open(quiz, 1);
    fireEvent.change(await screen.findByTestId('answer-text'), { target: { value: 'fast' } });
    fireEvent.click(submitButton());
    await screen.findByText('回答错误，请重试');
    fireEvent.change(screen.getByTestId('answer-text'), { target: { value: 'slow' } });
    fireEvent.click(submitButton());
    expect((await screen.findByTestId('submit-error-detail')).textContent).toBe('（上限 30 秒）');
    expect(screen.queryByText('回答错误，请重试')).toBeNull();
    expect(useCoursesStore.getState().lastAttemptResult).toBeNull();
  });
});
