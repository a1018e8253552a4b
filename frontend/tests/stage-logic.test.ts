import { describe, expect, it } from 'vitest';
import {
  formulaSegments,
  insertDisplayFormula,
  insertInlineFormula,
  insertSnippet,
  replaceSegment,
  SNIPPET_GROUPS,
} from '@/stage/formula';
import { locate, msClock, previewSlide, savedSlideIndex, timelineSegments, totalMs, EMPTY_ASSETS } from '@/stage/lecture';
import { sniffMediaType, assetUrl } from '@/stage/media';
import { choiceOptions, fnv1a, mulberry32, questionKind, questionLanguage, shuffleOptions } from '@/stage/questions';
import { isRecoverable, isSubmitResult, normaliseSubmitError, showsLastVerdict, submitStateOf } from '@/stage/submission';
import type { StageQuestion } from '@/stage/types';
import { errorDetail, stepStatus, verdictOf } from '@/stage/Feedback';
import { editorTabs } from '@/stage/AnswerEditor';
import { knownIssueMap, knownIssueText, moduleOfStage } from '@/views/StagePlayer';

const q = (fields: Partial<StageQuestion>): StageQuestion => ({ id: 'q1', ...fields });

describe('question kind and language', () => {
  it.each([
    ['no validation', q({}), 'text'],
    ['text_input wins over exact choices', q({ type: 'text_input', validation: { validationType: 'exact', alternatives: ['a'] } }), 'text'],
    ['exact with alternatives', q({ validation: { validationType: 'exact', correctAnswer: 'x', alternatives: ['y'] } }), 'choice'],
    ['exact with only distractors', q({ validation: { validationType: 'exact', correctAnswer: 'x', distractors: ['y'] } }), 'choice'],
    ['exact with empty lists', q({ validation: { validationType: 'exact', alternatives: [], distractors: [] } }), 'text'],
    ['code execution', q({ validation: { validationType: 'code_execution' } }), 'code'],
    ['rubric', q({ validation: { validationType: 'rubric' } }), 'text'],
    ['exact_code', q({ validation: { validationType: 'exact_code' } }), 'text'],
  ] as const)('%s → %s', (_name, question, kind) => {
    expect(questionKind(question)).toBe(kind);
  });

  it.each([
    [{ validationType: 'code_execution', codeValidation: { language: 'matlab' } }, 'matlab'],
    [{ validationType: 'code_execution', codeValidation: { language: 'c' } }, 'c'],
    [{ validationType: 'code_execution', codeValidation: { language: 'lua' } }, 'python'],
    [{ validationType: 'exact', codeValidation: { language: 'c' } }, 'python'],
  ])('language of %j is %s', (validation, language) => {
    expect(questionLanguage(q({ validation }))).toBe(language);
  });

  it('lists the correct answer, alternatives and distractors without empty texts, only for exact questions', () => {
    expect(
      choiceOptions(q({ validation: { validationType: 'exact', correctAnswer: 'a', alternatives: ['', 'b'], distractors: ['c'] } })),
    ).toEqual(['a', 'b', 'c']);
    expect(choiceOptions(q({ validation: { validationType: 'exact', distractors: ['c', 'd'] } }))).toEqual(['c', 'd']);
    expect(choiceOptions(q({ validation: { validationType: 'rubric', correctAnswer: 'a', alternatives: ['b'] } }))).toEqual([]);
  });
});

describe('choice shuffle', () => {
  it('hashes UTF-16 code units with FNV-1a', () => {
    expect(fnv1a('')).toBe(2166136261);
    expect(fnv1a('a')).toBe(0xe40c292c);
    expect(fnv1a('foobar')).toBe(0xbf9cf968);
    // One code unit per character, not UTF-8 bytes.
    expect(fnv1a('中')).not.toBe(fnv1a('\u00e4\u00b8\u00ad'));
  });

  it('draws the Mulberry32 sequence', () => {
    const draw = mulberry32(0);
    expect([draw(), draw(), draw()].map((x) => x.toFixed(10))).toEqual(['0.2664292087', '0.0003297457', '0.2232720274']);
  });

  it.each([
    [['A', 'B', 'C']],
    [['x = 1', 'x = 2', 'x = 3', 'x = 4', 'x = 5']],
    [['答案', '干扰项']],
  ])('gives %j the same order every time, a permutation of it', (options) => {
    const once = shuffleOptions(options);
    expect(shuffleOptions([...options])).toEqual(once);
    expect([...once].sort()).toEqual([...options].sort());
  });

  it('follows Fisher–Yates from the end with the seeded draws', () => {
    const options = ['A', 'B', 'C'];
    const draw = mulberry32(fnv1a('ABC'));
    const expected = [...options];
    for (let i = expected.length - 1; i > 0; i--) {
      const j = Math.floor(draw() * (i + 1));
      [expected[i], expected[j]] = [expected[j], expected[i]];
    }
    expect(shuffleOptions(options)).toEqual(expected);
    expect(shuffleOptions(['only'])).toEqual(['only']);
    expect(shuffleOptions([])).toEqual([]);
  });
});

describe('formula tools', () => {
  it('has the five groups with their tools', () => {
    expect(SNIPPET_GROUPS.map((g) => [g.name, g.tools.length])).toEqual([
      ['运算', 21],
      ['函数', 26],
      ['希腊', 33],
      ['符号', 20],
    ]);
    expect(SNIPPET_GROUPS[2].tools[0]).toEqual({ label: 'α', tooltip: 'alpha', insert: '\\alpha' });
    expect(SNIPPET_GROUPS[1].tools.find((t) => t.label === 'sin')).toEqual({ label: 'sin', tooltip: '正弦 \\sin', insert: '\\sin' });
  });

  it.each([
    ['\\frac{}{}', 'ab', 1, 'a\\frac{}{}b', 7],
    ['\\left|  \\right|', '', 0, '\\left|  \\right|', 7],
    ['\\begin{pmatrix}  \\\\  \\end{pmatrix}', 'x', 1, 'x\\begin{pmatrix}  \\\\  \\end{pmatrix}', 17],
    ['\\alpha', 'x=', 2, 'x=\\alpha', 8],
    ['\\lim_{x \\to }', '', 0, '\\lim_{x \\to }', 13],
  ])('snippet %s inserted into %j at %i', (snippet, source, caret, text, after) => {
    expect(insertSnippet(source, caret, snippet)).toEqual({ source: text, caret: after });
  });

  it.each([
    ['', 0, '\n$$\n\n$$', 4],
    ['ab', 2, 'ab\n$$\n\n$$', 6],
    ['ab\n', 3, 'ab\n$$\n\n$$', 6],
    ['ab\ncd', 1, 'a\n$$\n\n$$b\ncd', 5],
  ])('display formula into %j at %i', (source, caret, text, after) => {
    const edit = insertDisplayFormula(source, caret);
    expect(edit).toEqual({ source: text, caret: after });
    expect(edit.source.slice(edit.caret - 3, edit.caret + 3)).toBe('$$\n\n$$');
  });

  it('puts the caret between the space and the closing $ of an inline formula', () => {
    expect(insertInlineFormula('x y', 1)).toEqual({ source: 'x$ $ y', caret: 3 });
  });

  it('finds inline and display formulas in source order, trimmed', () => {
    const source = 'a $x^2$ b\n\n$$\n\\int_0^1 f\n$$\n\nc $ y $ and `$not$`';
    const segments = formulaSegments(source);
    expect(segments.map(({ value, type, index }) => [value, type, index])).toEqual([
      ['x^2', 'inlineMath', 0],
      ['\\int_0^1 f', 'math', 1],
      ['y', 'inlineMath', 2],
    ]);
    expect(source.slice(segments[0].start, segments[0].end)).toBe('$x^2$');
  });

  it('replaces only the edited formula and moves a caret after it by the change in length', () => {
    const source = '$a$ then $b$ then $c$ end';
    const [, second] = formulaSegments(source);
    const caretAfterThird = source.length;
    expect(replaceSegment(source, caretAfterThird, second, 'bbbb')).toEqual({
      source: '$a$ then $bbbb$ then $c$ end',
      caret: caretAfterThird + 3,
    });
    expect(replaceSegment(source, 2, second, 'z').caret).toBe(2);
    expect(replaceSegment(source, 10, second, 'zz')).toEqual({ source: '$a$ then $zz$ then $c$ end', caret: 13 });
    const display = formulaSegments('x\n\n$$\nold\n$$\n')[0];
    expect(replaceSegment('x\n\n$$\nold\n$$\n', 0, display, 'new').source).toBe('x\n\n$$\nnew\n$$\n');
  });
});

describe('submission errors', () => {
  it.each([
    ['a known error object', { kind: 'timeout', limit_ms: 30000 }, { kind: 'timeout', limit_ms: 30000 }],
    ['its JSON text, as the bridge passes it', '{"kind":"engine","message":"m","recoverable":false}', { kind: 'engine', message: 'm', recoverable: false }],
    ['a plain message', 'Course not found', { kind: 'internal', message: 'Course not found' }],
    ['JSON of an unknown kind', '{"kind":"other"}', { kind: 'internal', message: '{"kind":"other"}' }],
    ['broken JSON', '{"kind":', { kind: 'internal', message: '{"kind":' }],
    ['an object of an unknown kind', { code: 3 }, { kind: 'internal', message: '{"code":3}' }],
    ['undefined', undefined, { kind: 'internal', message: 'unknown error' }],
  ])('normalises %s', (_name, reason, expected) => {
    expect(normaliseSubmitError(reason)).toEqual(expected);
  });

  it.each([
    [{ kind: 'user_code', message: 'x' }, true],
    [{ kind: 'security_blocked', violations: [] }, true],
    [{ kind: 'engine', recoverable: true }, true],
    [{ kind: 'engine', recoverable: false }, false],
    [{ kind: 'timeout', limit_ms: 1 }, false],
    [{ kind: 'internal', message: 'x' }, false],
  ] as const)('%j recoverable: %s', (error, recoverable) => {
    expect(isRecoverable(error as never)).toBe(recoverable);
  });

  it.each([
    [{ kind: 'timeout', limit_ms: 30000 }, '（上限 30 秒）'],
    [{ kind: 'timeout', limit_ms: 2500 }, '（上限 3 秒）'],
    [{ kind: 'panic', backtrace_summary: 'at main' }, 'backtrace: at main'],
    [{ kind: 'resource_exhausted', resource_kind: 'memory' }, null],
  ] as const)('detail of %j', (error, detail) => {
    expect(errorDetail(error as never)).toBe(detail);
  });

  it('accepts only results with a verdict and the stored attempt', () => {
    expect(isSubmitResult({ isCorrect: true, attempt: { questionId: 'q', studentAnswer: 'a' } })).toBe(true);
    expect(isSubmitResult({ isCorrect: true })).toBe(false);
    expect(isSubmitResult(null)).toBe(false);
    expect(isSubmitResult('ok')).toBe(false);
  });

  const run = (exitCode: number) => ({ stdout: '', stderr: exitCode ? 'boom' : '', exitCode, durationMs: 1, truncated: false });
  const verdict = (extra: object = {}) => ({ isCorrect: false, attempt: { questionId: 'q', studentAnswer: 'a' }, ...extra });
  it.each([
    ['a wrong answer of the same text', verdict(), 'q', 'a', true],
    ['a run that ended well but answered wrong', verdict({ runOutput: run(0), evaluation: { errorType: 'variable_wrong_value' } }), 'q', 'a', true],
    ['another answer', verdict(), 'q', 'b', false],
    ['the same text to another question', verdict(), 'q2', 'a', false],
    ['a run that exited with an error', verdict({ runOutput: run(1) }), 'q', 'a', false],
    ['a run error without run output', verdict({ evaluation: { errorType: 'runtime_error' } }), 'q', 'a', false],
    ['a compile error', verdict({ runOutput: run(0), evaluation: { errorType: 'compile_error' } }), 'q', 'a', false],
    ['a timed-out run with a detail', verdict({ evaluation: { errorType: 'timeout: 30 s' } }), 'q', 'a', false],
    ['no verdict yet', null, 'q', 'a', false],
  ])('shows the last verdict again for %s: %s', (_name, last, question, answer, shown) => {
    expect(showsLastVerdict(last as never, question, answer)).toBe(shown);
  });

  it('computes the submit state from the phase and the verdict', () => {
    const result = (isCorrect: boolean) => ({ isCorrect, attempt: { questionId: 'q', studentAnswer: 'a' } });
    expect(submitStateOf('feedback', result(true))).toBe('feedback-correct');
    expect(submitStateOf('feedback', result(false))).toBe('feedback-incorrect');
    expect(submitStateOf('answering', result(false))).toBe('idle');
    expect(submitStateOf('feedback', null)).toBe('idle');
  });
});

describe('feedback', () => {
  const attempt = { questionId: 'q', studentAnswer: 'a' };
  it.each([
    [{ isCorrect: true, attempt }, 'correct'],
    [{ isCorrect: false, attempt, evaluation: { score: 'partial' } }, 'partial'],
    [{ isCorrect: false, attempt, evaluation: { score: 'wrong' } }, 'wrong'],
    [{ isCorrect: false, attempt, evaluation: { score: 'correct' } }, 'wrong'],
    [{ isCorrect: false, attempt, evaluation: null }, 'wrong'],
  ])('verdict of %j is %s', (result, verdict) => {
    expect(verdictOf(result)).toBe(verdict);
  });

  it.each([
    [{ is_correct: true, reason: 'ok' }, 'passed', 'ok'],
    [{ passed: false, description: '', suggestion: 'try' }, 'failed', 'try'],
    [{ is_equivalent: 'yes', error_description: 'e' }, 'neutral', 'e'],
    [['is_correct', true], 'neutral', null],
    ['text', 'neutral', null],
  ])('step output %j → %s / %s', (output, status, detail) => {
    expect(stepStatus(output)).toEqual({ status, detail });
  });

  it('lists the tabs by question kind and result', () => {
    const code = q({ hints: [{ level: 1, content: 'h' }], validation: { validationType: 'code_execution' } });
    const run = { stdout: '', stderr: '', exitCode: 0, durationMs: 1, truncated: false };
    expect(editorTabs(code, null)).toEqual(['hint', 'debug']);
    expect(editorTabs(code, { isCorrect: true, attempt, runOutput: run, visualizationData: [] })).toEqual(['hint', 'debug', 'output']);
    expect(
      editorTabs(code, { isCorrect: true, attempt, visualizationData: [{ filename: 'a.png', contentType: 'image/png', content: '' }] }),
    ).toEqual(['hint', 'debug', 'viz']);
    expect(editorTabs(q({}), null)).toEqual(['debug', 'preview']);
  });
});

describe('known issues and modules', () => {
  it('maps the answer by question id, later entries winning, unknown limitations as missing builtins', () => {
    const map = knownIssueMap([
      { questionId: 'q1', engineLimitation: 'missing_file_io', knownIssue: 'first' },
      { questionId: 7, engineLimitation: 'missing_file_io' },
      { questionId: 'q2', engineLimitation: 'gpu', skip: 1 },
      { questionId: 'q1', engineLimitation: 'visualization_only', knownIssue: 3 },
    ]);
    expect([...map.keys()]).toEqual(['q1', 'q2']);
    expect(map.get('q1')).toEqual({ questionId: 'q1', engineLimitation: 'visualization_only', knownIssue: '', skip: false });
    expect(map.get('q2')?.engineLimitation).toBe('missing_builtin');
    expect(knownIssueMap({ questionId: 'q1' }).size).toBe(0);
  });

  it('words the banner with the entry text or advice for the language', () => {
    const issue = { questionId: 'q', engineLimitation: 'missing_builtin' as const, knownIssue: '', skip: false };
    const matlab = q({ validation: { validationType: 'code_execution', codeValidation: { language: 'matlab' } } });
    expect(knownIssueText(issue, matlab)).toBe('本题在当前引擎下可能无法正确判题（缺失内置函数）：建议使用完整 MATLAB 环境验证答案。');
    expect(knownIssueText({ ...issue, knownIssue: '不支持 fopen' }, matlab)).toBe('本题在当前引擎下可能无法正确判题（缺失内置函数）：不支持 fopen');
    const c = q({ validation: { validationType: 'code_execution', codeValidation: { language: 'c' } } });
    expect(knownIssueText(issue, c)).toContain('建议在完整运行环境中验证答案。');
    expect(knownIssueText(issue, null)).toContain('建议使用本地 Python + uv 环境验证答案。');
  });

  it('finds the module of a stage', () => {
    const course = {
      modules: [
        { id: 'm1', stages: [{ id: 's1' }] },
        { id: 'm2', stages: [{ id: 's2' }] },
      ],
    } as never;
    expect(moduleOfStage(course, 's2')).toBe('m2');
    expect(moduleOfStage(course, 'sx')).toBe('');
  });
});

describe('lecture timeline', () => {
  const slides = (n: number) => Array.from({ length: n }, (_, i) => ({ imagePath: `s${i}.png` }));

  it('gives three plain slides 8 s each, ticks at 8 s and 16 s', () => {
    const segments = timelineSegments(slides(3), []);
    expect(segments.map((s) => [s.startMs, s.lenMs])).toEqual([
      [0, 8000],
      [8000, 8000],
      [16000, 8000],
    ]);
    expect(totalMs(segments)).toBe(24000);
    expect(msClock(totalMs(segments))).toBe('0:24');
  });

  it('takes the narration length once read, the duration until then, and 0 when the narration is missing', () => {
    const lecture = [
      { imagePath: 'a', audioPath: 'a.wav', durationSeconds: 5 },
      { imagePath: 'b', audioPath: 'b.wav', durationSeconds: 5 },
      { imagePath: 'c', audioPath: 'c.wav' },
      { imagePath: 'd', durationSeconds: 2 },
    ];
    const assets = [
      { ...EMPTY_ASSETS, audioResolved: true, audioUrl: 'u', audioMs: 3200 },
      { ...EMPTY_ASSETS, audioResolved: true },
      { ...EMPTY_ASSETS, audioError: 'Asset not found: c.wav' },
    ];
    const segments = timelineSegments(lecture, assets);
    expect(segments.map((s) => [s.lenMs, s.hasAudio, s.durationKnown])).toEqual([
      [3200, true, true],
      [5000, true, false],
      [0, false, false],
      [2000, false, false],
    ]);
  });

  it('locates positions, clamping to the lecture', () => {
    const segments = timelineSegments(slides(3), []);
    expect(locate(segments, -5)).toEqual({ index: 0, offsetMs: 0 });
    expect(locate(segments, 8000)).toEqual({ index: 1, offsetMs: 0 });
    expect(locate(segments, 12345)).toEqual({ index: 1, offsetMs: 4345 });
    expect(locate(segments, 99999)).toEqual({ index: 2, offsetMs: 8000 });
    expect(previewSlide(segments, 8000)).toBe(0);
    expect(previewSlide(segments, 8001)).toBe(1);
  });

  it.each([
    [null, 3, 0],
    ['2', 3, 2],
    ['3', 3, 0],
    ['0', 3, 0],
    ['1.5', 3, 0],
    ['x', 3, 0],
  ])('saved slide %j of %i slides opens slide index %i', (saved, count, index) => {
    expect(savedSlideIndex(saved, count)).toBe(index);
  });
});

describe('media', () => {
  it('uses http locations as they are and turns local paths into asset URLs', () => {
    expect(assetUrl('http://127.0.0.1:9/v.webm')).toBe('http://127.0.0.1:9/v.webm');
    expect(assetUrl('C:\\courses\\c1\\v.webm')).toBe(`asset://localhost/${encodeURIComponent('C:/courses/c1/v.webm')}`);
  });

  it('tells the stream type from the first bytes', () => {
    const webm = new Uint8Array([0x1a, 0x45, 0xdf, 0xa3, ...new TextEncoder().encode('....V_VP8....A_VORBIS')]);
    expect(sniffMediaType(webm)).toBe('video/webm; codecs="vp8, vorbis"');
    const mp4 = new Uint8Array([0, 0, 0, 24, ...new TextEncoder().encode('ftypisom....avcC'), 1, 0x64, 0, 0x1f, ...new TextEncoder().encode('mp4a')]);
    expect(sniffMediaType(mp4)).toBe('video/mp4; codecs="avc1.64001F, mp4a.40.2"');
    expect(sniffMediaType(new TextEncoder().encode('RIFF....WAVE'))).toBeNull();
  });
});
