// Plot scene of the MATLAB-language runtime -> chart description, and the summary the canvas fallback draws.
import { axisKey, bindAxes, isRec, margin, present, titleAnnotation, type ChartDescription, type ChartSummary, type Rec, type SummaryPlot } from './types';

/** Snake-case spelling when present, else the camel-case one. */
const pick = (p: Rec, snake: string, camel: string) => (present(p[snake]) ? p[snake] : p[camel]);
const first = (...values: unknown[]) => values.find(present);
const nonEmpty = (v: unknown) => (present(v) && v !== '' && v !== 0 ? v : undefined);

/** "rgba(R, G, B, A)" of a colour list with components 0..1; nothing for fewer than three components. */
export function rgba_text(color: unknown): string | undefined {
  if (!Array.isArray(color) || color.length < 3) return undefined;
  const [r, g, b] = color.slice(0, 3).map((c) => Math.round(Number(c) * 255));
  const a = color.length > 3 ? color[3] : 1;
  return `rgba(${r}, ${g}, ${b}, ${a})`;
}

const valuesOf = (p: Rec) => first(p.values, p.y);

/** Folds each group of grouped bar plots into one bar plot. */
export function merge_grouped_bar_plots(plots: Rec[]): Rec[] {
  const out: Rec[] = [];
  for (let i = 0; i < plots.length; ) {
    const p = plots[i];
    const groupCount = Number(first(p.group_count, p.groupCount, 0));
    if (p.kind === 'bar' && groupCount > 1 && present(valuesOf(p)) && !present(p.x)) {
      const group = plots.slice(i, i + groupCount);
      const labels: unknown[] = [];
      const values: unknown[] = [];
      for (const g of group) {
        const gl = Array.isArray(g.labels) && g.labels.length > 0 ? g.labels[0] : labels.length + 1;
        const gv = valuesOf(g);
        labels.push(gl);
        values.push(Array.isArray(gv) && gv.length > 0 ? gv[0] : 0);
      }
      out.push({ ...p, labels, values, label: p.label });
      i += group.length;
    } else {
      out.push(p);
      i += 1;
    }
  }
  return out;
}

const SYMBOLS = new Set(['circle', 'square', 'diamond', 'cross']);
function markerSymbol(style: unknown): string {
  const s = String(style).toLowerCase();
  if (SYMBOLS.has(s)) return s;
  return s === 'triangle' ? 'triangle-up' : 'circle';
}
const DASH: Record<string, string> = { dashed: 'dash', dotted: 'dot', dashdot: 'dashdot' };

function plotTrace(p: Rec): Rec {
  const color = rgba_text(pick(p, 'color_rgba', 'colorRgba'));
  const markerSize = pick(p, 'marker_size', 'markerSize');
  let trace: Rec;
  switch (p.kind) {
    case 'line':
    case 'line3': {
      const style = pick(p, 'line_style', 'lineStyle');
      const line: Rec = {};
      if (color) line.color = color;
      if (nonEmpty(style)) line.dash = DASH[String(style).toLowerCase()] ?? 'solid';
      const width = nonEmpty(pick(p, 'line_width', 'lineWidth'));
      if (width !== undefined) line.width = width;
      if (p.kind === 'line3' && present(p.z)) trace = { type: 'scatter3d', mode: 'lines', x: p.x, y: p.y, z: p.z, line };
      else {
        trace = { type: 'scatter', mode: 'lines', x: p.x, y: p.y };
        if (Object.keys(line).length > 0) trace.line = line;
      }
      break;
    }
    case 'scatter':
    case 'scatter3': {
      const three = p.kind === 'scatter3' && present(p.z);
      trace = { type: three ? 'scatter3d' : 'scatter', mode: 'markers', x: p.x, y: p.y };
      if (three) trace.z = p.z;
      trace.marker = { color, symbol: markerSymbol(pick(p, 'marker_style', 'markerStyle')), size: present(markerSize) ? markerSize : 8 };
      break;
    }
    case 'stem':
      trace = { type: 'scatter', mode: 'markers', x: p.x, y: p.y, marker: { color, symbol: 'circle', size: present(markerSize) ? markerSize : 6 } };
      break;
    case 'bar':
      if (Array.isArray(p.histogram_bin_edges)) {
        const edges = p.histogram_bin_edges as number[];
        const centres = edges.slice(1).map((e, i) => (edges[i] + e) / 2);
        const v = first(p.values, p.y, []) as unknown[];
        const heights = Array.isArray(v) && v.length === centres.length ? v : centres.map(() => 1);
        trace = { type: 'bar', x: centres, y: heights };
      } else {
        trace = { type: 'bar', x: first(p.x, p.labels), y: first(p.y, p.values) };
      }
      if (color) trace.marker = { color };
      break;
    case 'surface':
    case 'contour':
      trace = { type: p.kind, x: p.x, y: p.y, z: p.z, colorscale: 'Viridis' };
      break;
    default:
      trace = { type: 'scatter', mode: 'markers', x: p.x, y: p.y };
  }
  trace.name = p.label;
  return trace;
}

function sceneFigure(file: Rec): { figure: Rec; plots: Rec[]; meta: Rec; axesMeta: Rec[] } {
  const figure = isRec(file) ? file.figure : undefined;
  if (!isRec(figure) || !Array.isArray(figure.plots)) throw new Error('plot scene: "figure.plots" is missing');
  const meta = isRec(figure.metadata) ? figure.metadata : {};
  const axesMeta = Array.isArray(meta.axesMetadata) ? (meta.axesMetadata as Rec[]) : [];
  return { figure, plots: merge_grouped_bar_plots(figure.plots as Rec[]), meta, axesMeta };
}

const axisTitle = (text: unknown) => ({ title: { text: nonEmpty(text) } });

export function mvs_to_chart(file: Rec): ChartDescription {
  const { figure, plots, meta, axesMeta } = sceneFigure(file);
  const layoutRec = isRec(figure.layout) ? figure.layout : {};
  const n = Array.isArray(layoutRec.axesIndices) ? layoutRec.axesIndices.length : 1;
  const data = plots.map(plotTrace);
  if (n > 1) {
    let k = 0;
    data.forEach((trace, i) => {
      bindAxes(trace, k);
      if (plots[i].kind !== 'line' && plots[i].kind !== 'line3') k = Math.min(k + 1, n - 1);
    });
    if (data.length >= n) for (let i = 0; i < n; i++) bindAxes(data[i], i);
  }
  const entry = (i: number): Rec => (isRec(axesMeta[i]) ? axesMeta[i] : {});
  const a0 = entry(0);
  const title = nonEmpty(meta.title);
  const background = rgba_text(Array.isArray(meta.backgroundRgba) ? meta.backgroundRgba : [1, 1, 1, 1]);
  const layout: Rec = {
    paper_bgcolor: background,
    plot_bgcolor: background,
    showlegend: first(a0.legendEnabled, meta.legendEnabled, true),
    margin: margin(title !== undefined, 50),
  };
  if (title !== undefined) layout.title = { text: title };
  const is3d = data.some((t) => t.type === 'surface' || t.type === 'scatter3d');
  if (n > 1) {
    const rows = Number(first(layoutRec.axesRows, 1));
    const cols = Number(first(layoutRec.axesCols, 1));
    const annotations: Rec[] = [];
    for (let i = 0; i < n; i++) {
      const e = entry(i);
      const r = Math.floor(i / cols);
      const c = i % cols;
      const grid = first(e.gridEnabled, meta.gridEnabled, false);
      const xd = [c / cols, (c + 1) / cols];
      const yd = [(rows - r - 1) / rows, (rows - r) / rows];
      layout[axisKey('x', i)] = { ...axisTitle(first(e.xLabel, meta.xLabel)), domain: xd, showgrid: grid, gridcolor: '#e5e7eb' };
      layout[axisKey('y', i)] = { ...axisTitle(first(e.yLabel, meta.yLabel)), domain: yd, showgrid: grid, gridcolor: '#e5e7eb' };
      const axTitle = nonEmpty(i === 0 ? first(e.title, meta.title) : e.title);
      if (axTitle !== undefined) annotations.push(titleAnnotation(axTitle, (xd[0] + xd[1]) / 2, yd[1]));
    }
    if (annotations.length > 0) layout.annotations = annotations;
  } else if (is3d) {
    layout.scene = {
      xaxis: axisTitle(first(a0.xLabel, meta.xLabel)),
      yaxis: axisTitle(first(a0.yLabel, meta.yLabel)),
      zaxis: axisTitle(first(a0.zLabel, meta.zLabel)),
    };
  } else {
    const grid = first(a0.gridEnabled, meta.gridEnabled) === true;
    const axis = (label: unknown, log: unknown, limits: unknown): Rec => ({
      ...axisTitle(label),
      gridcolor: grid ? '#e5e7eb' : undefined,
      zerolinecolor: '#d4d4d8',
      type: log === true ? 'log' : undefined,
      range: present(limits) ? limits : undefined,
    });
    layout.xaxis = axis(first(a0.xLabel, meta.xLabel), a0.xLog, a0.xLimits);
    layout.yaxis = axis(first(a0.yLabel, meta.yLabel), a0.yLog, a0.yLimits);
  }
  return { data, layout };
}

const SUMMARY_KINDS = new Set(['line', 'scatter', 'bar']);

export function mvs_to_summary(file: Rec): ChartSummary | undefined {
  const { plots, meta, axesMeta } = sceneFigure(file);
  const active = axesMeta[Number(first(meta.activeAxesIndex, 0))];
  const e: Rec = isRec(active) ? active : {};
  const kept: SummaryPlot[] = plots
    .filter((p) => SUMMARY_KINDS.has(p.kind as string))
    .map((p) => ({
      kind: p.kind as SummaryPlot['kind'],
      label: p.label,
      color: rgba_text(pick(p, 'color_rgba', 'colorRgba')),
      x: (first(p.x, p.labels, []) as unknown[]),
      y: (first(p.y, p.values, []) as unknown[]),
    }));
  if (kept.length === 0) return undefined;
  return { title: first(e.title, meta.title), xLabel: first(e.xLabel, meta.xLabel), yLabel: first(e.yLabel, meta.yLabel), width: 600, height: 360, plots: kept };
}
