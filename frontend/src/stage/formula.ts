// Formula tools of text answers: the snippets, the editing operations at the caret and the formula
// segments of a source text.
import type { Root, RootContent } from 'mdast';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import remarkParse from 'remark-parse';
import { unified } from 'unified';

export interface FormulaTool {
  label: string;
  tooltip: string;
  insert: string;
}

export interface FormulaGroup {
  name: string;
  tools: FormulaTool[];
}

const tool = (label: string, tooltip: string, insert: string): FormulaTool => ({ label, tooltip, insert });

const GREEK: [string, string][] = [
  ['α', 'alpha'], ['β', 'beta'], ['γ', 'gamma'], ['δ', 'delta'], ['ε', 'epsilon'], ['ζ', 'zeta'], ['η', 'eta'],
  ['θ', 'theta'], ['ι', 'iota'], ['κ', 'kappa'], ['λ', 'lambda'], ['μ', 'mu'], ['ν', 'nu'], ['ξ', 'xi'], ['π', 'pi'],
  ['ρ', 'rho'], ['σ', 'sigma'], ['τ', 'tau'], ['υ', 'upsilon'], ['φ', 'phi'], ['χ', 'chi'], ['ψ', 'psi'],
  ['ω', 'omega'], ['Γ', 'Gamma'], ['Δ', 'Delta'], ['Θ', 'Theta'], ['Λ', 'Lambda'], ['Ξ', 'Xi'], ['Π', 'Pi'],
  ['Σ', 'Sigma'], ['Φ', 'Phi'], ['Ψ', 'Psi'], ['Ω', 'Omega'],
];

/** The snippet groups of the popover; the group "公式" (inline and display formula) comes first in the view. */
export const SNIPPET_GROUPS: FormulaGroup[] = [
  {
    name: '运算',
    tools: [
      tool('↑', '上标 x^{n}', '^{}'),
      tool('↓', '下标 x_{i}', '_{}'),
      tool('√', '根号 \\sqrt{}', '\\sqrt{}'),
      tool('ⁿ√', 'n次根号 \\sqrt[n]{}', '\\sqrt[]{}'),
      tool('∑', '求和 \\sum', '\\sum_{i=0}^{n}'),
      tool('∏', '连乘 \\prod', '\\prod_{i=1}^{n}'),
      tool('∫', '定积分 \\int', '\\int_{a}^{b}'),
      tool('∫∫', '二重积分', '\\iint'),
      tool('∮', '曲线积分', '\\oint'),
      tool('lim', '极限 \\lim', '\\lim_{x \\to }'),
      tool('d/dx', '导数 \\frac{d}{dx}', '\\frac{d}{dx}'),
      tool('∂/∂x', '偏导数 \\frac{\\partial}{\\partial x}', '\\frac{\\partial}{\\partial x}'),
      tool('∞', '无穷大 \\infty', '\\infty'),
      tool('±', '正负号 \\pm', '\\pm'),
      tool('×', '乘号 \\times', '\\times'),
      tool('÷', '除号 \\div', '\\div'),
      tool('·', '点乘 \\cdot', '\\cdot'),
      tool('≠', '不等于 \\neq', '\\neq'),
      tool('≤', '小于等于 \\leq', '\\leq'),
      tool('≥', '大于等于 \\geq', '\\geq'),
      tool('≈', '约等于 \\approx', '\\approx'),
    ],
  },
  {
    name: '函数',
    tools: [
      tool('frac', '分数 \\frac{}{}', '\\frac{}{}'),
      ...(
        [
          ['sin', '正弦'], ['cos', '余弦'], ['tan', '正切'], ['cot', '余切'], ['sec', '正割'], ['csc', '余割'],
          ['arcsin', '反正弦'], ['arccos', '反余弦'], ['arctan', '反正切'], ['ln', '自然对数'], ['log', '对数'],
          ['lg', '常用对数'], ['exp', '指数'],
        ] as const
      ).map(([name, text]) => tool(name, `${text} \\${name}`, `\\${name}`)),
      tool('abs', '绝对值 |x|', '\\left|  \\right|'),
      tool('det', '行列式 \\det', '\\det'),
      tool('max', '最大值 \\max', '\\max'),
      tool('min', '最小值 \\min', '\\min'),
      ...(
        [['vec', '向量'], ['hat', '帽子'], ['bar', '横线'], ['dot', '点'], ['tilde', '波浪']] as const
      ).map(([name, text]) => tool(name, `${text} \\${name}{}`, `\\${name}{}`)),
      tool('binom', '组合数 \\binom{}{}', '\\binom{}{}'),
      tool('matrix', '矩阵 \\begin{pmatrix}', '\\begin{pmatrix}  \\\\  \\end{pmatrix}'),
      tool('cases', '分段函数 \\begin{cases}', '\\begin{cases}  &  \\\\  &  \\end{cases}'),
    ],
  },
  { name: '希腊', tools: GREEK.map(([letter, name]) => tool(letter, name, `\\${name}`)) },
  {
    name: '符号',
    tools: [
      tool('→', '右箭头', '\\rightarrow'),
      tool('←', '左箭头', '\\leftarrow'),
      tool('⇒', '双线右箭头', '\\Rightarrow'),
      tool('⇔', '双箭头', '\\Leftrightarrow'),
      tool('∈', '属于', '\\in'),
      tool('∉', '不属于', '\\notin'),
      tool('⊂', '真子集', '\\subset'),
      tool('⊆', '子集', '\\subseteq'),
      tool('∪', '并集', '\\cup'),
      tool('∩', '交集', '\\cap'),
      tool('∅', '空集', '\\emptyset'),
      tool('∀', '任意', '\\forall'),
      tool('∃', '存在', '\\exists'),
      tool('¬', '非', '\\neg'),
      tool('∧', '逻辑与', '\\land'),
      tool('∨', '逻辑或', '\\lor'),
      tool('⊥', '垂直', '\\perp'),
      tool('∠', '角', '\\angle'),
      tool('∘', '度/复合', '\\circ'),
      tool('∇', 'nabla', '\\nabla'),
    ],
  },
];

/** An edit of the source: the new text and where the caret goes. */
export interface Edit {
  source: string;
  caret: number;
}

function insertAt(source: string, caret: number, text: string): string {
  return source.slice(0, caret) + text + source.slice(caret);
}

export function insertInlineFormula(source: string, caret: number): Edit {
  return { source: insertAt(source, caret, '$ $'), caret: caret + 2 };
}

export function insertDisplayFormula(source: string, caret: number): Edit {
  const before = source.slice(0, caret);
  const lead = before !== '' && before.endsWith('\n') ? '' : '\n';
  return { source: insertAt(source, caret, `${lead}$$\n\n$$`), caret: caret + lead.length + 3 };
}

/** Where the caret goes inside a snippet: into its first "{}", else into its first double space, else after it. */
export function snippetCaret(snippet: string): number {
  const braces = snippet.indexOf('{}');
  if (braces >= 0) return braces + 1;
  const spaces = snippet.indexOf('  ');
  if (spaces >= 0) return spaces + 1;
  return snippet.length;
}

export function insertSnippet(source: string, caret: number, snippet: string): Edit {
  return { source: insertAt(source, caret, snippet), caret: caret + snippetCaret(snippet) };
}

export interface FormulaSegment {
  start: number;
  end: number;
  value: string;
  type: 'inlineMath' | 'math';
  index: number;
}

const parser = unified().use(remarkParse).use(remarkGfm).use(remarkMath);

function stripDelimiters(raw: string, delimiter: string): string {
  if (raw.length >= 2 * delimiter.length && raw.startsWith(delimiter) && raw.endsWith(delimiter)) {
    return raw.slice(delimiter.length, raw.length - delimiter.length);
  }
  return raw;
}

/** The inline and display formulas of a source text, in source order. */
export function formulaSegments(source: string): FormulaSegment[] {
  const tree = parser.parse(source) as Root;
  const found: Omit<FormulaSegment, 'index'>[] = [];
  const visit = (node: Root | RootContent) => {
    if ((node.type === 'inlineMath' || node.type === 'math') && node.position) {
      const start = node.position.start.offset ?? 0;
      const end = node.position.end.offset ?? start;
      const raw = source.slice(start, end);
      const value = stripDelimiters(raw, node.type === 'math' ? '$$' : '$').trim();
      found.push({ start, end, value, type: node.type });
    }
    if ('children' in node) for (const child of node.children) visit(child);
  };
  visit(tree);
  return found.sort((a, b) => a.start - b.start).map((segment, index) => ({ ...segment, index }));
}

/** Replaces a segment with new LaTeX in its own delimiters. */
export function replaceSegment(source: string, caret: number, segment: FormulaSegment, latex: string): Edit {
  const replacement = segment.type === 'math' ? `$$\n${latex}\n$$` : `$${latex}$`;
  const next = source.slice(0, segment.start) + replacement + source.slice(segment.end);
  let moved: number;
  if (caret <= segment.start) moved = caret;
  else if (caret >= segment.end) moved = caret + replacement.length - (segment.end - segment.start);
  else moved = segment.start + replacement.length;
  return { source: next, caret: moved };
}
