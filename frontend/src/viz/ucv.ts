// UCV chart file -> chart description.
import { axisKey, bindAxes, isRec, margin, present, titleAnnotation, type ChartDescription, type Rec } from './types';

const DASH: Record<string, string> = { dashed: 'dash', dotted: 'dot', dashdot: 'dashdot' };
const MARKER: Record<string, string> = {
  o: 'circle',
  s: 'square',
  d: 'diamond',
  '^': 'triangle-up',
  v: 'triangle-down',
  x: 'cross',
  '+': 'cross',
  '*': 'star',
};

const lineDash = (style: unknown) => DASH[String(style).toLowerCase()] ?? 'solid';
const markerSymbol = (code: unknown) => (typeof code === 'string' && MARKER[code]) || 'circle';
/** Set when present: absent, empty text, zero and false count as not present. */
const given = (v: unknown) => (present(v) && v !== '' && v !== 0 && v !== false ? v : undefined);
const or = (v: unknown, fallback: unknown) => (present(v) ? v : fallback);

/** Drops unset keys and nested records left empty; lists and nulls stay. */
export function prune_chart_value<T>(value: T): T {
  if (!isRec(value)) return value;
  const out: Rec = {};
  for (const [key, v] of Object.entries(value)) {
    if (v === undefined) continue;
    if (isRec(v)) {
      const inner = prune_chart_value(v);
      if (Object.keys(inner).length > 0) out[key] = inner;
    } else out[key] = v;
  }
  return out as T;
}

function areaFill(color: unknown, opacity: unknown): string {
  const alpha = String(present(opacity) ? Number(opacity) : 0.5);
  if (typeof color === 'string' && color !== '') return color.replace(/,\s*[\d.]+\)$/, `, ${alpha})`);
  return `rgba(0,114,189,${alpha})`;
}

function styledLine(t: Rec, type: string): Rec {
  const hasMarker = present(t.marker);
  const trace: Rec = {
    type,
    mode: hasMarker ? 'lines+markers' : 'lines',
    x: t.x,
    y: t.y,
    line: { color: given(t.color), dash: present(t.lineStyle) ? lineDash(t.lineStyle) : undefined, width: given(t.lineWidth) },
  };
  if (type === 'scatter3d') trace.z = t.z;
  if (hasMarker) trace.marker = { symbol: markerSymbol(t.marker), size: or(t.markerSize, 6), color: given(t.color) };
  return trace;
}

function markers(t: Rec, type: string): Rec {
  const trace: Rec = {
    type,
    mode: 'markers',
    x: t.x,
    y: t.y,
    marker: { color: given(t.color), symbol: markerSymbol(t.marker), size: or(t.markerSize, 8), opacity: or(t.alpha, 1) },
  };
  if (type === 'scatter3d') trace.z = t.z;
  return trace;
}

const indices = (n: number) => Array.from({ length: n }, (_, i) => i);
const nonEmptyList = (v: unknown): v is unknown[] => Array.isArray(v) && v.length > 0;

function mapTrace(t: Rec): Rec {
  let trace: Rec;
  switch (t.chartType) {
    case 'line':
      trace = styledLine(t, 'scatter');
      break;
    case 'line3':
      trace = styledLine(t, 'scatter3d');
      break;
    case 'scatter':
      trace = markers(t, 'scatter');
      break;
    case 'scatter3':
      trace = markers(t, 'scatter3d');
      break;
    case 'stem':
      trace = { type: 'scatter', mode: 'markers', x: t.x, y: t.y, marker: { color: given(t.color), symbol: markerSymbol(t.marker), size: or(t.markerSize, 6) } };
      break;
    case 'bar':
      trace = { type: 'bar', x: t.x, y: t.y, orientation: t.horizontal === true ? 'h' : undefined };
      if (Array.isArray(t.colors) || (typeof t.color === 'string' && t.color !== '')) {
        trace.marker = { color: Array.isArray(t.colors) ? t.colors : t.color };
      }
      break;
    case 'histogram':
      trace = { type: 'bar', x: t.x, y: t.y, marker: { color: given(t.color) } };
      break;
    case 'area':
      trace = { type: 'scatter', mode: 'lines', x: t.x, y: t.y, fill: 'tozeroy', line: { color: given(t.color) }, fillcolor: areaFill(t.color, t.opacity) };
      break;
    case 'surface':
      trace = { type: 'surface', x: t.x, y: t.y, z: t.z, colorscale: or(t.colorMap, 'Viridis') };
      break;
    case 'heatmap': {
      const z = Array.isArray(t.z) ? t.z : [];
      const cols = Array.isArray(z[0]) ? (z[0] as unknown[]).length : 0;
      trace = {
        type: 'heatmap',
        z: t.z,
        x: nonEmptyList(t.x) ? t.x : indices(cols),
        y: nonEmptyList(t.y) ? t.y : indices(z.length),
        colorscale: or(t.colorMap, 'Viridis'),
        opacity: given(t.opacity),
      };
      break;
    }
    case 'contour':
      if (nonEmptyList(t.z) && Array.isArray(t.z[0])) {
        trace = { type: 'contour', x: t.x, y: t.y, z: t.z, colorscale: or(t.colorMap, 'Viridis') };
        if (Array.isArray(t.levels)) {
          const lv = t.levels as number[];
          trace.autocontour = false;
          trace.contours = { start: lv[0], end: lv[lv.length - 1], size: lv.length < 2 ? 1 : lv[1] - lv[0] };
        }
      } else {
        trace = { type: 'scatter', mode: 'lines', x: t.x, y: t.y, connectgaps: false, line: { color: given(t.color), width: given(t.lineWidth) } };
      }
      break;
    default:
      trace = { type: 'scatter', mode: 'markers', x: t.x, y: t.y };
  }
  trace.name = t.name ?? undefined;
  return trace;
}

function axisLayout(label: unknown, grid: unknown, log: unknown, limits: unknown): Rec {
  return {
    title: { text: given(label) },
    showgrid: grid === true,
    gridcolor: grid === true ? '#e5e7eb' : undefined,
    type: log === true ? 'log' : undefined,
    range: present(limits) ? limits : undefined,
  };
}

const THREE_D = new Set(['line3', 'scatter3', 'surface']);

export function ucv_to_chart(file: Rec): ChartDescription {
  if (!Array.isArray(file.axes)) throw new Error('UCV chart: "axes" is not a list');
  const axes = file.axes as Rec[];
  for (const a of axes) if (!Array.isArray(a?.traces)) throw new Error('UCV chart: axes "traces" is not a list');
  if (axes.length > 1 && axes.some((a) => !present(a.position))) {
    throw new Error('UCV chart: every axes needs a "position" when there are several');
  }
  const is3d = axes.some((a) => (a.traces as Rec[]).some((t) => THREE_D.has(t.chartType as string)));
  const hasTitle = typeof file.title === 'string' && file.title !== '';
  const background = or(file.background, 'rgba(255,255,255,1)');
  const layout: Rec = {
    paper_bgcolor: background,
    plot_bgcolor: background,
    showlegend: or(file.showLegend, true),
    margin: margin(hasTitle, 60),
  };
  if (hasTitle) {
    layout.title = { text: file.title, font: { size: 16, color: '#1f2937' }, x: 0.5, xanchor: 'center', y: 0.95, yanchor: 'top' };
  }
  const data: Rec[] = [];
  axes.forEach((a, i) => {
    for (const t of a.traces as Rec[]) {
      const trace = mapTrace(t);
      if (axes.length > 1) bindAxes(trace, i);
      data.push(trace);
    }
  });
  const gridOf = (a: Rec) => (present(a.grid) ? a.grid : present(file.grid) ? file.grid : false);
  if (axes.length > 1) {
    const annotations: Rec[] = [];
    axes.forEach((a, i) => {
      const [left, bottom, width, height] = a.position as number[];
      const grid = gridOf(a);
      const x = axisLayout(a.xLabel, grid, a.xLog, a.xLimits);
      const y = axisLayout(a.yLabel, grid, a.yLog, a.yLimits);
      x.gridcolor = y.gridcolor = '#e5e7eb';
      x.domain = [left, left + width];
      y.domain = [bottom, bottom + height];
      layout[axisKey('x', i)] = x;
      layout[axisKey('y', i)] = y;
      if (typeof a.title === 'string' && a.title !== '') annotations.push(titleAnnotation(a.title, left + width / 2, bottom + height));
    });
    if (annotations.length > 0) layout.annotations = annotations;
  } else if (axes.length === 1) {
    const a = axes[0];
    if (is3d) {
      layout.scene = { xaxis: { title: { text: given(a.xLabel) } }, yaxis: { title: { text: given(a.yLabel) } }, zaxis: { title: { text: given(a.zLabel) } } };
    } else {
      const grid = gridOf(a);
      layout.xaxis = { ...axisLayout(a.xLabel, grid, a.xLog, a.xLimits), zerolinecolor: '#d4d4d8' };
      layout.yaxis = { ...axisLayout(a.yLabel, grid, a.yLog, a.yLimits), zerolinecolor: '#d4d4d8' };
    }
  }
  return { data: data.map(prune_chart_value), layout: prune_chart_value(layout) };
}
