import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { debugComponents } from '@/lib/debugProviders';
import { useCoursesStore } from '@/stores/courses';
import { useSettingsStore } from '@/stores/settings';
import { backend, calls, deferred, reject } from './backend';
import { attempt, base, next, nextButton, open, progress, quiz, resetStores, result, submitButton, submitCalls } from './stage-fixtures';

vi.mock('@/bridge', async (importOriginal) => ({ ...(await importOriginal<object>()), invoke: vi.fn() }));

beforeEach(resetStores);

describe('stage player: entering and moving on', () => {
  it.each([
    [undefined, 1],
    [7, 3],
    [-2, 1],
    [1, 2],
  ])('a start index of %s opens question %i, and consumes the index', async (start, shown) => {
    backend(base);
    await open(quiz, start);
    expect(await screen.findByTestId('question-counter')).toHaveProperty('textContent', `· 第 ${shown} / 3 题`);
    expect(useCoursesStore.getState().pendingStartQuestionIndex).toBeNull();
    expect(useCoursesStore.getState().currentQuestion?.id).toBe(quiz.questions[shown - 1].id);
  });

  it('shows the choices in their fixed shuffled order, submits the chosen one and allows the next question once correct', async () => {
    backend({ ...base, submit_attempt: result('q1', '2', true) });
    await open(quiz);
    const options = await screen.findAllByTestId('choice-option');
    expect(options.map((o) => o.textContent).sort()).toEqual(['2', '3', '4']);
    expect(nextButton()).toHaveProperty('disabled', true);
    expect(nextButton().getAttribute('title')).toBe('答对后可进入下一题');
    expect((submitButton() as HTMLButtonElement).disabled).toBe(true);

    fireEvent.click(screen.getByRole('button', { name: '2', pressed: false }));
    fireEvent.click(submitButton());
    expect(await screen.findByText('回答正确！')).toBeTruthy();
    const [, args] = submitCalls()[0];
    expect(args).toEqual({ questionId: 'q1', stageId: 's1', moduleId: 'm1', courseId: 'c1', studentAnswer: '2', timeSpentSeconds: expect.any(Number) });
    expect(useCoursesStore.getState().lastAttemptResult).toEqual(result('q1', '2', true));
    expect(nextButton()).toHaveProperty('disabled', false);

    fireEvent.click(nextButton());
    expect(await screen.findByText('· 第 2 / 3 题')).toBeTruthy();
    expect(useCoursesStore.getState().lastAttemptResult).toBeNull();
    expect(screen.getByText('尚未提交答案')).toBeTruthy();
  });

  it('ends the stage from the last question and opens the stage the back end names', async () => {
    backend({ ...base, update_progress: progress, get_next_stage: next });
    useSettingsStore.setState({ freeBrowseMode: true });
    await open(quiz, 2);
    await screen.findByText('· 第 3 / 3 题');
    fireEvent.click(screen.getByRole('button', { name: /下一阶段/ }));
    expect(await screen.findByRole('heading', { name: '下一关' })).toBeTruthy();
    const cmds = calls().map(([cmd]) => cmd);
    expect(cmds.indexOf('update_progress')).toBeLessThan(cmds.indexOf('get_next_stage'));
    expect(calls().find(([cmd]) => cmd === 'update_progress')?.[1]).toEqual({ courseId: 'c1', stageId: 's1' });
    expect(screen.getByText('· 第 1 / 1 题')).toBeTruthy();
  });

  it('stays on the last question when the back end names the stage already shown', async () => {
    backend({ ...base, update_progress: reject('locked'), get_next_stage: { ...quiz } });
    useSettingsStore.setState({ freeBrowseMode: true });
    await open(quiz, 2);
    await screen.findByText('· 第 3 / 3 题');
    fireEvent.click(nextButton());
    await waitFor(() => expect(calls().some(([cmd]) => cmd === 'get_next_stage')).toBe(true));
    expect(screen.getByText('· 第 3 / 3 题')).toBeTruthy();
  });

  it('restarts the stage at its first question when free-browse mode changes', async () => {
    backend(base);
    await open(quiz, 2);
    await screen.findByText('· 第 3 / 3 题');
    act(() => useSettingsStore.setState({ freeBrowseMode: true }));
    expect(await screen.findByText('· 第 1 / 3 题')).toBeTruthy();
  });

  it('shows the known-issue banner of the current question', async () => {
    backend({
      ...base,
      get_known_issues: [{ questionId: 'q1', engineLimitation: 'something_new', knownIssue: '' }],
    });
    await open(quiz);
    expect((await screen.findByTestId('known-issue')).textContent).toBe(
      '本题在当前引擎下可能无法正确判题（缺失内置函数）：建议使用本地 Python + uv 环境验证答案。',
    );
  });

  it('publishes its state for the automation bridge while it is shown', async () => {
    backend(base);
    const view = await open(quiz);
    await screen.findAllByTestId('choice-option');
    expect(debugComponents().StagePlayer).toEqual({
      phase: 'answering',
      currentQuestionIndex: 0,
      answer: '',
      submitting: false,
      submitError: null,
      lecture: null,
    });
    expect(debugComponents().AnswerEditor).toEqual({ source: '', activeTab: 'debug', dialogOpen: false });
    view.unmount();
    expect(debugComponents()).toEqual({});
  });
});

describe('stage player: submitting', () => {
  async function answerText(value: string) {
    const area = await screen.findByTestId('answer-text');
    fireEvent.change(area, { target: { value } });
  }

  it('makes no call for the same answer again and shows the earlier feedback; a changed answer submits', async () => {
    backend({ ...base, submit_attempt: (args: Record<string, unknown>) => result('q2', String(args.studentAnswer), false) });
    await open(quiz, 1);
    await answerText('E = mc^2');
    fireEvent.click(submitButton());
    expect(await screen.findByText('回答错误，请重试')).toBeTruthy();
    expect(screen.getByRole('button', { name: /重试/ })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: /重试/ }));
    await waitFor(() => expect(screen.getByText('回答错误，请重试')).toBeTruthy());
    expect(submitCalls()).toHaveLength(1);

    await answerText('E = mc^3');
    fireEvent.click(screen.getByRole('button', { name: /重试/ }));
    await waitFor(() => expect(submitCalls()).toHaveLength(2));
  });

  it('cannot submit an answer of only spaces', async () => {
    backend(base);
    await open(quiz, 1);
    await answerText('   ');
    expect((submitButton() as HTMLButtonElement).disabled).toBe(true);
    expect(submitButton().getAttribute('title')).toBe('请先输入答案');
  });

  it('submits with Ctrl+Enter while answering, and not once a verdict is shown', async () => {
    backend({ ...base, submit_attempt: result('q2', 'x', false) });
    await open(quiz, 1);
    await answerText('x');
    fireEvent.keyDown(window, { key: 'Enter', ctrlKey: true });
    await screen.findByText('回答错误，请重试');
    await answerText('y');
    fireEvent.keyDown(window, { key: 'Enter', metaKey: true });
    await new Promise((ok) => setTimeout(ok, 0));
    expect(submitCalls()).toHaveLength(1);
  });

  it('disables the submit button while a submission is in flight', async () => {
    const held = deferred<unknown>();
    backend({ ...base, submit_attempt: () => held.promise });
    await open(quiz, 1);
    await answerText('x');
    fireEvent.click(submitButton());
    expect(await screen.findByRole('button', { name: '提交中...' })).toHaveProperty('disabled', true);
    expect(debugComponents().StagePlayer).toMatchObject({ submitting: true });
    await act(async () => held.resolve(result('q2', 'x', true)));
    expect(await screen.findByText('回答正确！')).toBeTruthy();
  });

  it('shows a partial grade with its evaluation bubbles', async () => {
    backend({
      ...base,
      submit_attempt: result('q2', 'x', false, {
        evaluation: {
          score: 'partial',
          errorType: 'concept_error',
          errorDescription: '混淆了概念',
          stepResults: [
            { stepId: 'setup', output: { is_correct: true, reason: '正确建立方程' } },
            { stepId: 'solve', output: { passed: false } },
            { stepId: 'list', output: ['x'] },
          ],
          suggestion: '复习第二章',
          nextHint: '先求导',
        },
      }),
    });
    await open(quiz, 1);
    await answerText('x');
    fireEvent.click(submitButton());
    const verdict = await screen.findByTestId('verdict');
    expect(verdict.textContent).toBe('评分等级：部分正确（尚未达到通过标准）');
    expect(verdict.getAttribute('data-tone')).toBe('partial');
    const panel = screen.getByTestId('feedback-panel');
    for (const t of ['错误类型', '概念错误', '错误描述', '混淆了概念', '分步评估', '建议', '复习第二章', '提示', '先求导']) {
      expect(within(panel).getAllByText(t).length).toBeGreaterThan(0);
    }
    const steps = screen.getAllByTestId('step-result');
    expect(steps.map((s) => s.querySelector('[data-status]')?.getAttribute('data-status'))).toEqual(['passed', 'failed', 'neutral']);
    expect(steps[0].textContent).toContain('正确建立方程');
    expect(steps[2].textContent).toBe('list');
  });

  it('shows no step bubbles for a text comparison', async () => {
    backend({
      ...base,
      submit_attempt: result('q2', 'x', false, {
        evaluation: { score: 'wrong', errorType: 'wrong_answer', stepResults: [{ stepId: 'text_comparison', output: { passed: false } }] },
      }),
    });
    await open(quiz, 1);
    await answerText('x');
    fireEvent.click(submitButton());
    await screen.findByText('答案错误');
    expect(screen.queryByText('分步评估')).toBeNull();
  });

  it.each([
    [
      'a timeout, passed as JSON text',
      JSON.stringify({ kind: 'timeout', limit_ms: 2500 }),
      '执行超时',
      '（上限 3 秒）',
      false,
    ],
    ['a panic', JSON.stringify({ kind: 'panic', backtrace_summary: 'main.rs:3' }), '执行崩溃', 'backtrace: main.rs:3', false],
    [
      'an engine error that cannot be recovered from',
      JSON.stringify({ kind: 'engine', message: '题目判分方式不受支持：lua', recoverable: false }),
      '引擎错误',
      '题目判分方式不受支持：lua',
      false,
    ],
    ['a recoverable engine error', JSON.stringify({ kind: 'engine', message: 'busy', recoverable: true }), '引擎错误', 'busy', true],
    ['a plain message', 'course lookup failed: gone', '内部错误', 'course lookup failed: gone', false],
    ['resource exhaustion', JSON.stringify({ kind: 'resource_exhausted', resource_kind: 'memory' }), '资源耗尽', null, false],
  ])('shows %s in the error panel', async (_name, failure, title, detail, recoverable) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    backend({ ...base, submit_attempt: reject(failure) });
    await open(quiz, 1);
    await answerText('x');
    fireEvent.click(submitButton());
    const panel = await screen.findByTestId('submit-error');
    expect(panel.textContent).toContain(title);
    if (detail) expect(within(panel).getByTestId('submit-error-detail').textContent).toBe(detail);
    expect(within(panel).queryByRole('button', { name: '修改后重试' }) !== null).toBe(recoverable);
    expect(debugComponents().StagePlayer).toMatchObject({ phase: 'feedback', submitError: { kind: expect.any(String) } });
    // The learner may change the answer and submit again at once.
    await answerText('y');
    expect((submitButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it('lists the guard violations and returns to answering with "修改后重试"', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const violations = [
      { rule_id: 'PY001', severity: 'block', line: 3, snippet: 'import os', message: '禁止导入 os' },
      { rule_id: 'PY007', severity: 'warn', line: 9, message: '禁止 eval' },
    ];
    backend({ ...base, submit_attempt: reject(JSON.stringify({ kind: 'security_blocked', violations })) });
    await open(quiz, 1);
    await answerText('import os');
    fireEvent.click(submitButton());
    const items = await screen.findAllByTestId('violation');
    expect(items.map((i) => i.textContent)).toEqual(['[PY001] 第 3 行：禁止导入 osimport os', '[PY007] 第 9 行：禁止 eval']);
    expect(screen.getByText('代码被安全策略拦截')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '修改后重试' }));
    expect(screen.queryByTestId('submit-error')).toBeNull();
    expect(debugComponents().StagePlayer).toMatchObject({ phase: 'answering', submitError: null });
  });

  it('shows a malformed result as an internal error instead of a blank view', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    backend({ ...base, submit_attempt: { ok: true } });
    await open(quiz, 1);
    await answerText('x');
    fireEvent.click(submitButton());
    const panel = await screen.findByTestId('submit-error');
    expect(panel.textContent).toContain('内部错误');
    expect(panel.textContent).toContain('{"ok":true}');
    // The feedback pane says the submission ended without a verdict, not that nothing was submitted.
    expect(screen.getByText('本次提交没有评测结果')).toBeTruthy();
    expect(screen.queryByText('尚未提交答案')).toBeNull();
  });

  it('submits the answer injected by the automation bridge, and follows its question index', async () => {
    backend({ ...base, submit_attempt: result('q1', '4', false) });
    await open(quiz);
    await screen.findAllByTestId('choice-option');
    act(() => {
      window.dispatchEvent(new CustomEvent('debug:set-answer', { detail: '4' }));
    });
    expect(screen.getByRole('button', { name: '4', pressed: true })).toBeTruthy();
    act(() => {
      window.dispatchEvent(new CustomEvent('debug:click-submit'));
    });
    await screen.findByText('回答错误，请重试');
    expect(submitCalls()[0][1]).toMatchObject({ studentAnswer: '4' });
    act(() => {
      window.dispatchEvent(new CustomEvent('debug:set-question-index', { detail: 1 }));
    });
    expect(await screen.findByText('· 第 2 / 3 题')).toBeTruthy();
    expect(useCoursesStore.getState().lastAttemptResult).toBeNull();
    expect(debugComponents().StagePlayer).toMatchObject({ phase: 'answering', currentQuestionIndex: 1, answer: '' });
  });

  it('submits to the question that the bridge opened in the same batch, before the view has followed', async () => {
    backend({ ...base, submit_attempt: result('q2', '7', false) });
    await open(quiz);
    await screen.findAllByTestId('choice-option');
    act(() => {
      window.dispatchEvent(new CustomEvent('debug:set-question-index', { detail: 1 }));
      window.dispatchEvent(new CustomEvent('debug:set-answer', { detail: '7' }));
      window.dispatchEvent(new CustomEvent('debug:click-submit'));
    });
    await waitFor(() => expect(submitCalls()).toHaveLength(1));
    expect(submitCalls()[0][1]).toMatchObject({ questionId: quiz.questions[1].id, studentAnswer: '7' });
  });
});

describe('answer editor', () => {
  it('reveals hints one at a time up to their number', async () => {
    backend(base);
    await open(quiz);
    const hint = await screen.findByRole('button', { name: /显示提示 \(0\/2\)/ });
    fireEvent.click(hint);
    expect(screen.getByRole('tab', { name: '提示', selected: true })).toBeTruthy();
    expect(await screen.findByText('提示 1')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /显示提示 \(1\/2\)/ }));
    const done = screen.getByRole('button', { name: /提示 \(2\/2\)/ });
    expect(done).toHaveProperty('disabled', true);
    expect(done.getAttribute('title')).toBe('所有提示已显示');
    expect(screen.getAllByTestId('hint')).toHaveLength(2);
  });

  it('opens a never-answered code question with its starter text', async () => {
    backend(base);
    await open(quiz, 2);
    expect(await screen.findByTestId('language-badge')).toHaveProperty('textContent', 'Python');
    await waitFor(() => expect(debugComponents().AnswerEditor).toMatchObject({ source: 'print("starter")\n' }));
    expect(calls().find(([cmd]) => cmd === 'read_starter')?.[1]).toEqual({ courseId: 'c1', starterPath: 'starter/q3.py' });
    await waitFor(() => expect(document.querySelector('.cm-content')?.textContent).toContain('print("starter")'));
  });

  it('opens an answered code question on its last answer, which "加载历史答案" brings back after an edit', async () => {
    backend({ ...base, get_attempt_history: [attempt('q3', 'old', false), attempt('q3', 'print(1)', true)] });
    await open(quiz, 2);
    const load = await screen.findByRole('button', { name: '加载历史答案' });
    await waitFor(() => expect(debugComponents().AnswerEditor).toMatchObject({ source: 'print(1)' }));
    act(() => window.dispatchEvent(new CustomEvent('debug:set-answer', { detail: '' })));
    fireEvent.click(load);
    expect(debugComponents().AnswerEditor).toMatchObject({ source: 'print(1)' });
    expect(screen.getByRole('button', { name: '跳过（已答对）' })).toBeTruthy();
  });

  it('treats a null starter as no starter', async () => {
    backend({ ...base, read_starter: null });
    await open(quiz, 2);
    await screen.findByTestId('language-badge');
    await waitFor(() => expect(calls().some(([cmd]) => cmd === 'read_starter')).toBe(true));
    expect(debugComponents().AnswerEditor).toMatchObject({ source: '' });
  });

  it('"跳过（已答对）" after the same correct answer in this visit makes no call', async () => {
    backend({
      ...base,
      get_attempt_history: [attempt('q1', '2', true)],
      submit_attempt: result('q1', '2', true),
    });
    await open(quiz);
    // The question opens on its last answer.
    await screen.findByRole('button', { name: '2', pressed: true });
    fireEvent.click(submitButton());
    await screen.findByText('回答正确！');
    fireEvent.click(screen.getByRole('button', { name: '跳过（已答对）' }));
    await new Promise((ok) => requestAnimationFrame(() => ok(null)));
    await new Promise((ok) => setTimeout(ok, 0));
    expect(submitCalls()).toHaveLength(1);
    expect(screen.getByText('回答正确！')).toBeTruthy();
  });

  it('inserts formulas and snippets at the caret of the text answer', async () => {
    backend(base);
    await open(quiz, 1);
    const area = (await screen.findByTestId('answer-text')) as HTMLTextAreaElement;
    fireEvent.change(area, { target: { value: 'ab' } });
    area.setSelectionRange(1, 1);
    fireEvent.click(screen.getByRole('button', { name: '$ 行内' }));
    expect(area.value).toBe('a$ $b');
    await act(() => new Promise((ok) => requestAnimationFrame(ok)));
    expect([area.selectionStart, document.activeElement]).toEqual([3, area]);
    fireEvent.keyDown(area, { key: 'Tab' });
    expect(area.value).toBe('a$   $b');
    await act(() => new Promise((ok) => requestAnimationFrame(ok)));
    expect(area.selectionStart).toBe(5);
  });
});
