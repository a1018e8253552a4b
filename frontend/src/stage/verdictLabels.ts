// Labels of the judge's machine-read values (step ids, error types, scores): the back end sends them as
// data, the learner reads these texts.
import type { QuestionLanguage } from './questions';
import type { StageQuestion, StepResult } from './types';

/** A table's own entry: a value such as "constructor" never reaches the object's prototype. */
const entry = (table: Record<string, string>, key: string): string | undefined => (Object.hasOwn(table, key) ? table[key] : undefined);

export const ERROR_TYPE_LABELS: Record<string, string> = {
  wrong_answer: '答案错误',
  format_error: '格式错误',
  calculation_error: '计算错误',
  concept_error: '概念错误',
  partial_answer: '答案不完整',
  variable_wrong_value: '变量值不符',
  plot_missing: '缺少图形输出',
  console_missing: '缺少控制台输出',
  visualization_mismatch: '图形与期望不符',
  compile_error: '编译错误',
  runtime_error: '运行错误',
  mlint_warning: '代码风格问题',
  syntax_error: '语法错误',
  logic_error: '逻辑错误',
  output_error: '输出错误',
  timeout: '运行超时',
  ai_analysis_fallback: '答案错误',
};

/** The code of an error type, also of its "code: detail" form. */
export const errorCode = (errorType: string) => errorType.split(':')[0].trim();

/**
 * The label of an error type: a known code (also in its "code: detail" form) by its label, any other
 * code word as "其他错误", and a text in words (an AI analysis may write one) as it is.
 */
export function errorTypeLabel(errorType: string): string {
  const code = errorCode(errorType);
  const known = entry(ERROR_TYPE_LABELS, code);
  if (known) return known;
  return /^[a-z0-9_]+$/.test(code) ? '其他错误' : errorType;
}

/** Grades of a rubric as the interface names them; a grade not listed is shown as it is. */
export const SCORE_LABELS: Record<string, string> = { correct: '正确', partial: '部分正确', wrong: '错误' };

export const scoreLabel = (score: string) => entry(SCORE_LABELS, score) ?? score;

// ---- values as the answer's language writes them ----

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

const MAX_ITEMS = 10;
// Deeper nesting is written "…": values may nest without bound.
const MAX_DEPTH = 8;

const isRecord = (v: unknown): v is Record<string, Json> => typeof v === 'object' && v !== null && !Array.isArray(v);

// The shortest digits that read back as the number, fixed from 1e-4 up to 1e16 and scientific ("1e-05")
// beyond, as the judge writes the values of its descriptions.
function shortestText(n: number): string {
  const [mantissa, e] = n.toExponential().split('e');
  const exp = Number(e);
  if (exp < -4 || exp >= 16) return `${mantissa}e${exp < 0 ? '-' : '+'}${String(Math.abs(exp)).padStart(2, '0')}`;
  const sign = n < 0 ? '-' : '';
  const digits = mantissa.replace('-', '').replace('.', '');
  if (exp < 0) return `${sign}0.${'0'.repeat(-exp - 1)}${digits}`;
  if (digits.length <= exp + 1) return sign + digits + '0'.repeat(exp + 1 - digits.length);
  return `${sign}${digits.slice(0, exp + 1)}.${digits.slice(exp + 1)}`;
}

function numberText(n: number, lang: QuestionLanguage): string {
  if (Number.isNaN(n)) return lang === 'matlab' ? 'NaN' : lang === 'python' ? 'nan' : 'NAN';
  if (!Number.isFinite(n)) return (n < 0 ? '-' : '') + (lang === 'matlab' ? 'Inf' : lang === 'python' ? 'inf' : 'INFINITY');
  return shortestText(n);
}

function textLiteral(s: string, lang: QuestionLanguage): string {
  if (lang === 'matlab') return `'${s.replaceAll("'", "''")}'`;
  const quote = lang === 'c' ? '"' : "'";
  const escaped = s.replace(/[\\\n\t\r"']/g, (c) => {
    if (c === '\\') return '\\\\';
    if (c === '\n') return '\\n';
    if (c === '\t') return '\\t';
    if (c === '\r') return '\\r';
    return c === quote ? `\\${c}` : c;
  });
  return quote + escaped + quote;
}

const isScalar = (v: Json) => typeof v === 'number' || typeof v === 'boolean';
const isFlatRow = (v: Json): boolean => Array.isArray(v) && v.every(isScalar);
// Rows of a MATLAB-language matrix: an array of flat rows of one non-zero length.
const isMatrix = (v: Json[]): v is Json[][] =>
  v.length > 0 && v.every((row) => isFlatRow(row) && (row as Json[]).length > 0 && (row as Json[]).length === (v[0] as Json[]).length);

// The items joined by `sep`, the first ten of a longer list followed by "…".
function items(list: Json[], lang: QuestionLanguage, sep: string, depth: number): string {
  const shown = list.slice(0, MAX_ITEMS).map((e) => write(e, lang, depth + 1));
  if (list.length > MAX_ITEMS) shown.push('…');
  return shown.join(sep);
}

function listText(v: Json[], lang: QuestionLanguage, depth: number): string {
  if (lang === 'python') return `[${items(v, lang, ', ', depth)}]`;
  if (lang === 'c') return `{${items(v, lang, ', ', depth)}}`;
  if (isFlatRow(v)) return `[${items(v, lang, ' ', depth)}]`;
  if (isMatrix(v)) {
    const rows = v.slice(0, MAX_ITEMS).map((row) => items(row, lang, ' ', depth + 1));
    if (v.length > MAX_ITEMS) rows.push('…');
    return `[${rows.join('; ')}]`;
  }
  return `{${items(v, lang, ', ', depth)}}`;
}

// {"shape": [2, 3], "data": [...]} as nested rows (the last index varying fastest), or null when the
// data do not fill the shape.
function nested(shape: Json[], data: Json[]): Json[] | null {
  if (shape.length < 2 || shape.length > 8) return null;
  if (!shape.every((d) => typeof d === 'number' && Number.isInteger(d) && d >= 0)) return null;
  const dims = shape as number[];
  if (dims.reduce((a, b) => a * b, 1) !== data.length) return null;
  let at = 0;
  const level = (k: number): Json[] =>
    Array.from({ length: dims[k] }, () => (k + 1 === dims.length ? data[at++] : level(k + 1)));
  return level(0);
}

function objectText(v: Record<string, Json>, lang: QuestionLanguage, depth: number): string {
  const keys = Object.keys(v).sort();
  if (keys.length === 2 && Array.isArray(v.shape) && Array.isArray(v.data)) {
    const rows = nested(v.shape, v.data);
    if (rows) return listText(rows, lang, depth);
  }
  if (keys.length === 2 && typeof v.real === 'number' && typeof v.imag === 'number') {
    const re = numberText(v.real, lang);
    const im = numberText(Math.abs(v.imag), lang);
    const sign = v.imag < 0 ? '-' : '+';
    if (lang === 'matlab') return `${re} ${sign} ${im}i`;
    if (lang === 'python') return `(${re}${sign}${im}j)`;
    return `${re} ${sign} ${im}*I`;
  }
  if (lang === 'c') return '{…}';
  const fields = keys
    .slice(0, MAX_ITEMS)
    .map((k) => textLiteral(k, lang) + (lang === 'python' ? ': ' : ', ') + write(v[k], lang, depth + 1));
  if (keys.length > MAX_ITEMS) fields.push('…');
  return lang === 'python' ? `{${fields.join(', ')}}` : `struct(${fields.join(', ')})`;
}

function write(v: Json, lang: QuestionLanguage, depth: number): string {
  if (depth > MAX_DEPTH) return '…';
  if (typeof v === 'number') return numberText(v, lang);
  if (typeof v === 'boolean') return lang === 'python' ? (v ? 'True' : 'False') : String(v);
  if (typeof v === 'string') return textLiteral(v, lang);
  if (Array.isArray(v)) return listText(v, lang, depth);
  if (isRecord(v)) return objectText(v, lang, depth);
  return lang === 'matlab' ? '[]' : lang === 'python' ? 'None' : 'NULL';
}

/** 10, 2.5, [1 2 3] / [1, 2, 3] / {1, 2, 3}, 'text' / "text", true / True, as the language writes it. */
export function valueAsWritten(value: unknown, language: QuestionLanguage): string {
  return write((value ?? null) as Json, language, 0);
}

// ---- step labels ----

/** The judge's own steps by their ids, and by the texts that stood for them in older stored attempts. */
const OWN_STEPS: Record<string, string> = {
  execution: '运行代码',
  ai_error_analysis: 'AI 错误分析',
  rubric_overall: '总体评价',
  llm_parse: 'AI 评分回复无法解析',
  text_comparison: '答案比对',
};
const OLDER_OWN_STEPS = new Set(Object.values(OWN_STEPS));

// Texts that older stored attempts carried as the id of an expected-output check.
const OLDER_CHECK_IDS = /^(变量 |图形文件 |输出包含 “|可视化输出$)/;

// A check whose entry cannot be read is named by its kind.
const CHECK_KINDS: Record<string, string> = {
  Variable: '变量检查',
  PlotFile: '图形文件检查',
  ConsoleContains: '输出内容检查',
  Visualization: '可视化输出',
};

// The rubric's default step when it lists none.
const DEFAULT_RUBRIC_STEP = { id: 'overall', description: '综合判断学生答案是否正确地回答了题目' };

/** The check of an expected output as the learner reads it, from the entry the step carries. */
function checkLabel(expected: unknown, language: QuestionLanguage): string | null {
  if (!isRecord(expected)) return null;
  const name = (v: Json | undefined) => (typeof v === 'string' ? v : null);
  switch (expected.type) {
    case 'variable': {
      if (name(expected.name) === null) return null;
      let label = `变量 ${expected.name} = ${valueAsWritten(expected.value, language)}`;
      if (typeof expected.tolerance === 'number') label += `（允许误差 ${valueAsWritten(expected.tolerance, language)}）`;
      return label;
    }
    case 'plotFile':
      return name(expected.filename) === null ? null : `图形文件 ${expected.filename}`;
    case 'consoleContains':
      return name(expected.substring) === null ? null : `输出包含 “${expected.substring}”`;
    case 'visualization':
      return '可视化输出';
    default:
      return null;
  }
}

function rubricSteps(question: StageQuestion | null | undefined): { id: string; description: string }[] {
  const validation = question?.validation;
  if (validation?.validationType !== 'rubric') return [];
  const rubric = validation.rubric;
  const steps = isRecord(rubric) && Array.isArray(rubric.steps) ? rubric.steps : [];
  const read = steps.flatMap((s) =>
    isRecord(s) && typeof s.id === 'string' && typeof s.description === 'string' ? [{ id: s.id, description: s.description }] : [],
  );
  return steps.length === 0 ? [DEFAULT_RUBRIC_STEP] : read;
}

export interface StepContext {
  /** The question judged: its rubric names the rubric's steps. */
  question?: StageQuestion | null;
  /** The answer's language, for the values of variable checks. */
  language?: QuestionLanguage;
}

/**
 * What the learner reads for a step: a rubric step by its description, the judge's own steps and the
 * checks of expected outputs in words (values as the answer's language writes them), older stored
 * texts the same way; any other id as it is.
 */
export function stepLabel(step: StepResult | null | undefined, context: StepContext = {}): string {
  const id = typeof step?.stepId === 'string' ? step.stepId.trim() : '';
  const output = isRecord(step?.output) ? step.output : null;
  const described = rubricSteps(context.question).find((s) => s.id === id && s.description.trim() !== '');
  if (described) return described.description.trim();
  const own = entry(OWN_STEPS, id);
  if (own) return own;
  if (OLDER_OWN_STEPS.has(id)) return id;
  if (id.startsWith('expected:') || OLDER_CHECK_IDS.test(id)) {
    const label = checkLabel(output?.expected, context.language ?? 'python');
    if (label) return label;
    if (!id.startsWith('expected:')) return id;
    return entry(CHECK_KINDS, /^expected:(\w+)/.exec(id)?.[1] ?? '') ?? '结果检查';
  }
  return id === '' ? '评估步骤' : id;
}
