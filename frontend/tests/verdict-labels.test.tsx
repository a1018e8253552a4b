// The judge's step ids, error types and values as the learner reads them, for results of today's ids and
// for stored results whose ids were texts; how a run ended.
import { render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FeedbackPanel, RunOutputPanel } from '@/stage/Feedback';
import type { StageQuestion, StepResult, SubmitResult } from '@/stage/types';
import { errorTypeLabel, scoreLabel, stepLabel, valueAsWritten } from '@/stage/verdictLabels';

const step = (stepId: string, output: unknown = {}): StepResult => ({ stepId, output });
const check = (expected: object, passed = true, extra: object = {}) => ({ expected, passed, ...extra });

const variable = { type: 'variable', name: 'total', value: 10, tolerance: null };
const tolerant = { type: 'variable', name: 'x', value: [1, 2.5], tolerance: 0.000001 };
const plot = { type: 'plotFile', filename: 'a.png' };
const consoleText = { type: 'consoleContains', substring: 'hi' };
const chart = { type: 'visualization', marvexScene: true, allowExtraElements: true };

const rubricQuestion = (steps: object[] | undefined): StageQuestion => ({
  id: 'q-rubric',
  validation: { validationType: 'rubric', rubric: steps ? { steps, scoreLevels: [] } : undefined },
});

describe('step labels', () => {
  it.each([
    // the judge's own steps, by id and by the text an older stored attempt carried
    ['execution', '运行代码'],
    ['运行代码', '运行代码'],
    ['ai_error_analysis', 'AI 错误分析'],
    ['AI 错误分析', 'AI 错误分析'],
    ['rubric_overall', '总体评价'],
    ['总体评价', '总体评价'],
    ['llm_parse', 'AI 评分回复无法解析'],
    ['AI 评分回复无法解析', 'AI 评分回复无法解析'],
    // an id of no known kind is shown as it is; none at all gets a word
    ['custom_step', 'custom_step'],
    ['constructor', 'constructor'],
    ['', '评估步骤'],
  ])('%j reads %j', (id, label) => expect(stepLabel(step(id))).toBe(label));

  it.each([
    [variable, 'Variable { name: "total", value: Number(10), tolerance: None }', '变量 total = 10'],
    [tolerant, 'Variable { name: "x", value: Array [Number(1), Number(2.5)], tolerance: Some(1e-6) }', '变量 x = [1, 2.5]（允许误差 1e-06）'],
    [plot, 'PlotFile { filename: "a.png" }', '图形文件 a.png'],
    [consoleText, 'ConsoleContains { substring: "hi" }', '输出包含 “hi”'],
    [
      chart,
      'Visualization { marvex_scene: true, scene_pattern: None, filename_pattern: None, tolerance: None, allow_extra_elements: true }',
      '可视化输出',
    ],
  ])('the check %j reads the same by its id and by the text that an older result stored as its id', (expected, rendering, label) => {
    expect(stepLabel(step(`expected:${rendering}`, check(expected)), { language: 'python' })).toBe(label);
    expect(stepLabel(step(label, check(expected)), { language: 'python' })).toBe(label);
  });

  it('writes a variable check in the answer\'s language', () => {
    const s = step('expected:Variable { … }', check({ type: 'variable', name: 'm', value: [[1, 2], [3, 4]] }));
    expect(stepLabel(s, { language: 'matlab' })).toBe('变量 m = [1 2; 3 4]');
    expect(stepLabel(s, { language: 'python' })).toBe('变量 m = [[1, 2], [3, 4]]');
    expect(stepLabel(s, { language: 'c' })).toBe('变量 m = {{1, 2}, {3, 4}}');
  });

  it('reads names of the tables\' prototype as any other value', () => {
    expect(stepLabel(step('expected:constructor { }'))).toBe('结果检查');
    expect(errorTypeLabel('constructor')).toBe('其他错误');
    expect(scoreLabel('toString')).toBe('toString');
  });

  it('names a check whose entry does not read by its kind, and keeps an older text as it was', () => {
    expect(stepLabel(step('expected:PlotFile { filename: "p.png" }', { passed: false }))).toBe('图形文件检查');
    expect(stepLabel(step('expected:Variable { name: "y" }', null))).toBe('变量检查');
    expect(stepLabel(step('expected:Something', {}))).toBe('结果检查');
    expect(stepLabel(step('变量 y = 3', { passed: false }))).toBe('变量 y = 3');
  });

  it('names a rubric\'s steps by their descriptions, the id only where there is none', () => {
    const question = rubricQuestion([
      { id: 'binary', description: '指出十进制小数无法精确表示' },
      { id: 'rounding', description: '  ' },
    ]);
    expect(stepLabel(step('binary', { is_equivalent: true }), { question })).toBe('指出十进制小数无法精确表示');
    expect(stepLabel(step('rounding'), { question })).toBe('rounding');
    expect(stepLabel(step('other'), { question })).toBe('other');
    // A rubric without steps is graded by its one default step.
    expect(stepLabel(step('overall'), { question: rubricQuestion(undefined) })).toBe('综合判断学生答案是否正确地回答了题目');
  });
});

describe('values as each language writes them', () => {
  it.each([
    [10, '10', '10', '10'],
    [-2.5, '-2.5', '-2.5', '-2.5'],
    [1e-10, '1e-10', '1e-10', '1e-10'],
    [0.0001, '0.0001', '0.0001', '0.0001'],
    [1e16, '1e+16', '1e+16', '1e+16'],
    [[1, 2, 3], '[1 2 3]', '[1, 2, 3]', '{1, 2, 3}'],
    [{ shape: [2, 2], data: [1, 2, 3, 4] }, '[1 2; 3 4]', '[[1, 2], [3, 4]]', '{{1, 2}, {3, 4}}'],
    [{ shape: [2, 3], data: [1] }, "struct('data', [1], 'shape', [2 3])", "{'data': [1], 'shape': [2, 3]}", '{…}'],
    [[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], '[1 2 3 4 5 6 7 8 9 10 …]', '[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, …]', '{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, …}'],
    ["it's", "'it''s'", "'it\\'s'", '"it\'s"'],
    [['a', 1], "{'a', 1}", "['a', 1]", '{"a", 1}'],
    [true, 'true', 'True', 'true'],
    [null, '[]', 'None', 'NULL'],
    [{ real: 1, imag: -2 }, '1 - 2i', '(1-2j)', '1 - 2*I'],
    [[[[[[[[[[[[1]]]]]]]]]]], '{{{{{{{{{…}}}}}}}}}', '[[[[[[[[[…]]]]]]]]]', '{{{{{{{{{…}}}}}}}}}'],
  ])('%j', (value, matlab, python, c) => {
    expect(valueAsWritten(value, 'matlab')).toBe(matlab);
    expect(valueAsWritten(value, 'python')).toBe(python);
    expect(valueAsWritten(value, 'c')).toBe(c);
  });
});

const codeQuestion: StageQuestion = {
  id: 'q-py',
  validation: { validationType: 'code_execution', codeValidation: { language: 'python' } },
};
const attempt = { questionId: 'q-py', studentAnswer: 'total = 1' };
const codeResult = (ids: [string, string, string]): SubmitResult => ({
  isCorrect: false,
  attempt,
  evaluation: {
    score: 'wrong',
    errorType: 'variable_wrong_value',
    errorDescription: '变量 total 的值与期望不符：期望 total = 10，实际 total = 1。',
    stepResults: [
      step(ids[0], { exit_code: 0, stdout_preview: '' }),
      step(ids[1], check(variable, false, { actual: 1, description: '期望 total = 10，实际 total = 1' })),
      step(ids[2], check(consoleText, true, { actual: null })),
    ],
  },
});
const stepTexts = () => screen.getAllByTestId('step-result').map((s) => s.textContent);

describe('the feedback panel', () => {
  it('shows a code answer\'s steps in words, and a stored result with older texts as ids the same way', () => {
    const { unmount } = render(
      <FeedbackPanel
        question={codeQuestion}
        result={codeResult([
          'execution',
          'expected:Variable { name: "total", value: Number(10), tolerance: None }',
          'expected:ConsoleContains { substring: "hi" }',
        ])}
      />,
    );
    const shown = stepTexts();
    expect(shown).toEqual(['运行代码', '变量 total = 10期望 total = 10，实际 total = 1', '输出包含 “hi”']);
    const panel = screen.getByTestId('feedback-panel').textContent ?? '';
    for (const raw of ['expected:', 'execution', 'Number(', 'variable_wrong_value']) expect(panel).not.toContain(raw);
    expect(panel).toContain('变量值不符');
    unmount();

    render(<FeedbackPanel question={codeQuestion} result={codeResult(['运行代码', '变量 total = 10', '输出包含 “hi”'])} />);
    expect(stepTexts()).toEqual(shown);
  });

  it('names rubric steps by their descriptions and leaves no empty line for a step without a reason', () => {
    const question = rubricQuestion([
      { id: 'binary', description: '指出十进制小数无法精确表示' },
      { id: 'rounding', description: '指出舍入误差' },
    ]);
    render(
      <FeedbackPanel
        question={question}
        result={{
          isCorrect: false,
          attempt: { questionId: 'q-rubric', studentAnswer: 'a' },
          evaluation: {
            score: 'partial',
            stepResults: [
              step('binary', { is_equivalent: true, reason: '说到了二进制' }),
              step('rounding', { is_equivalent: false, reason: ' \n' }),
            ],
            suggestion: '  ',
          },
        }}
      />,
    );
    const steps = screen.getAllByTestId('step-result');
    expect(steps.map((s) => within(s).getByTestId('step-label').textContent)).toEqual(['指出十进制小数无法精确表示', '指出舍入误差']);
    expect(steps[0].textContent).toContain('说到了二进制');
    expect(steps[1].querySelectorAll('p')).toHaveLength(0);
    expect(screen.queryByText('建议')).toBeNull();
    expect(screen.getByTestId('verdict').textContent).toBe('评分等级：部分正确（尚未达到通过标准）');
  });
});

describe('the run output says how the process ended', () => {
  const run = (exitCode: number, stdout = '', stderr = '') => ({ stdout, stderr, exitCode, durationMs: 12, truncated: false });

  it.each([
    ['an exit with 0 and output', run(0, 'done\n'), '✓ 退出码：0', false],
    ['an exit with 1 and an error', run(1, '', 'Traceback'), '✗ 退出码：1', false],
    ['a signal after nothing was printed', run(-1), '✗ 进程被信号终止，没有正常退出', true],
    ['a signal after output', run(-1, 'solve=1683\n'), '✗ 进程被信号终止，没有正常退出', false],
    ['an exit with 3 and no output', run(3), '✗ 退出码：3', true],
  ])('%s', (_name, output, status, silent) => {
    render(<RunOutputPanel output={output} />);
    expect(screen.getByTestId('run-status').textContent).toContain(status);
    expect(screen.queryByTestId('no-output') !== null).toBe(silent);
  });

  it('a clean exit without output shows only that nothing was printed', () => {
    render(<RunOutputPanel output={run(0)} />);
    expect(screen.queryByTestId('run-status')).toBeNull();
    expect(screen.getByText('本次运行没有输出')).toBeTruthy();
  });
});
