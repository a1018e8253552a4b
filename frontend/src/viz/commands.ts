// Plot-command stream (.jsonl) -> folded scene -> chart description.
import { axisKey, bindAxes, isRec, margin, present, titleAnnotation, type ChartDescription, type Rec } from './types';

/** Field order of each command's array form. */
const ARRAY_FIELDS: Record<string, string[]> = {
  figure: ['id', 'width', 'height', 'background'],
  axes: ['id', 'position', 'xlim', 'ylim', 'zlim', 'xlabel', 'ylabel', 'zlabel', 'title', 'xscale', 'yscale', 'grid', 'box_on', 'aspect_ratio'],
  line: ['x', 'y', 'z', 'color', 'line_width', 'line_style', 'marker', 'marker_size', 'marker_face_color', 'label'],
  scatter: ['x', 'y', 'z', 'sizes', 'colors', 'color_map', 'marker', 'alpha', 'label'],
  bar: ['x', 'y', 'bar_width', 'colors', 'horizontal', 'label'],
  surface: ['x', 'y', 'z', 'color_map', 'edge_color', 'edge_alpha', 'shading'],
  text: ['x', 'y', 'z', 'text', 'color', 'font_size', 'horizontal_alignment', 'vertical_alignment'],
  contour: ['x', 'y', 'z', 'levels', 'filled', 'color_map', 'line_color'],
  title: ['text', 'color', 'font_size'],
  legend: ['location'],
  hold: ['mode'],
};

/** The stream's snake-case style keys and the keys the fold reads; a camel-case key wins when both are given. */
const STYLE_KEYS: [string, string][] = [
  ['line_width', 'lineWidth'],
  ['line_style', 'lineStyle'],
  ['marker_size', 'markerSize'],
  ['marker_face_color', 'markerFaceColor'],
  ['bar_width', 'barWidth'],
  ['color_map', 'colorMap'],
];
const WORD_KEYS = ['line_style', 'lineStyle', 'marker', 'xscale', 'yscale', 'mode'];

/** A word written as a one-member object ({"dashed": null}) reads as the word. */
function word(v: unknown): unknown {
  if (isRec(v)) {
    const keys = Object.keys(v);
    const inner = v[keys[0]];
    if (keys.length === 1 && (inner === null || (isRec(inner) && Object.keys(inner).length === 0))) return keys[0];
  }
  return v;
}

/** A colour written as a list of three or four numbers becomes the tagged record the colour text reads. */
function colour(v: unknown): unknown {
  if (Array.isArray(v) && v.every((c) => typeof c === 'number')) {
    if (v.length === 3) return { Rgb: v };
    if (v.length === 4) return { Rgba: v };
  }
  return v;
}

/** Brings one command of any accepted form to the object form the fold reads. */
function normalise(value: unknown): unknown {
  let cmd: Rec;
  if (Array.isArray(value)) {
    const fields = typeof value[0] === 'string' ? ARRAY_FIELDS[value[0]] : undefined;
    if (!fields) return value;
    cmd = { cmd: value[0] };
    fields.forEach((name, i) => {
      if (i + 1 < value.length && value[i + 1] !== null) cmd[name] = value[i + 1];
    });
  } else if (isRec(value)) cmd = { ...value };
  else return value;
  for (const [snake, camel] of STYLE_KEYS) if (!present(cmd[camel]) && present(cmd[snake])) cmd[camel] = cmd[snake];
  for (const key of WORD_KEYS) if (key in cmd) cmd[key] = word(cmd[key]);
  if ('color' in cmd) cmd.color = colour(cmd.color);
  if (Array.isArray(cmd.colors)) cmd.colors = cmd.colors.map(colour);
  return cmd;
}

/** Reads a stream: one JSON command a line; blank lines and lines starting with "//" are skipped. */
export function parse_plot_commands(text: string): unknown[] {
  const out: unknown[] = [];
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line === '' || line.startsWith('//')) continue;
    out.push(normalise(JSON.parse(line)));
  }
  return out;
}

export interface CommandElement extends Rec {
  type: 'line' | 'scatter' | 'bar' | 'surface' | 'contour';
}

export interface CommandAxes extends Rec {
  elements: CommandElement[];
}

export interface CommandScene {
  title?: { text: unknown };
  axes: CommandAxes[];
}

const AXES_FIELDS = ['xlabel', 'ylabel', 'zlabel', 'title', 'xlim', 'ylim', 'zlim', 'grid', 'position', 'xscale', 'yscale'];
const ELEMENT_FIELDS: Record<CommandElement['type'], string[]> = {
  line: ['z', 'label', 'color', 'lineWidth', 'lineStyle', 'marker', 'markerSize', 'markerFaceColor'],
  scatter: ['z', 'label', 'marker', 'sizes', 'colors', 'alpha'],
  bar: ['label', 'colors', 'barWidth', 'horizontal'],
  surface: ['colorMap'],
  contour: ['levels', 'filled', 'colorMap'],
};
const list = (v: unknown) => (present(v) ? v : []);

export function fold_plot_commands(commands: unknown[]): CommandScene {
  const scene: CommandScene = { axes: [] };
  let current: CommandAxes | undefined;
  const currentAxes = () => {
    if (!current) {
      current = { elements: [] };
      scene.axes.push(current);
    }
    return current;
  };
  for (const c of commands) {
    if (!isRec(c)) continue;
    const kind = c.cmd === 'plot' ? 'line' : c.cmd;
    switch (kind) {
      case 'figure':
        if (typeof c.title === 'string' && c.title !== '') scene.title = { text: c.title };
        break;
      case 'axes': {
        const axes: CommandAxes = { elements: [] };
        for (const f of AXES_FIELDS) if (present(c[f])) axes[f] = c[f];
        scene.axes.push(axes);
        current = axes;
        break;
      }
      case 'line':
      case 'scatter':
      case 'bar':
      case 'surface':
      case 'contour': {
        const el: CommandElement = { type: kind, x: list(c.x), y: list(c.y) };
        if (kind === 'surface' || kind === 'contour') el.z = list(c.z);
        for (const f of ELEMENT_FIELDS[kind]) if (present(c[f])) el[f] = c[f];
        currentAxes().elements.push(el);
        break;
      }
      case 'title':
        if (current) current.title = c.text;
        else scene.title = { text: c.text };
        break;
      case 'xlabel':
      case 'ylabel':
        if (current) current[kind] = c.text;
        break;
      case 'grid':
        if (current) current.grid = c.mode;
        break;
    }
  }
  return scene;
}

/** CSS text of a stream colour: a text as it is, or a record tagged Named, Rgb or Rgba. */
export function command_color_text(v: unknown): string | undefined {
  if (typeof v === 'string') return v;
  if (!isRec(v)) return undefined;
  if (typeof v.Named === 'string') return v.Named;
  const c255 = (c: unknown) => Math.round(Number(c) * 255);
  if (Array.isArray(v.Rgb) && v.Rgb.length >= 3) return `rgb(${v.Rgb.slice(0, 3).map(c255).join(', ')})`;
  if (Array.isArray(v.Rgba) && v.Rgba.length >= 4) return `rgba(${v.Rgba.slice(0, 3).map(c255).join(', ')}, ${v.Rgba[3]})`;
  return undefined;
}

const DASH: Record<string, string> = { solid: 'solid', dashed: 'dash', dotted: 'dot', dashdot: 'dashdot' };
const SYMBOL: Record<string, string> = {
  circle: 'circle',
  cross: 'x',
  plus: 'cross',
  star: 'star',
  square: 'square',
  diamond: 'diamond',
  triangleup: 'triangle-up',
  triangledown: 'triangle-down',
};
const has = (table: Record<string, string>, key: unknown) => (typeof key === 'string' && Object.hasOwn(table, key) ? table[key] : undefined);
const firstColour = (colors: unknown) => (Array.isArray(colors) ? command_color_text(colors[0]) : undefined);

function elementTrace(el: CommandElement): Rec {
  switch (el.type) {
    case 'line': {
      const symbol = has(SYMBOL, el.marker);
      const color = command_color_text(el.color);
      const trace: Rec = present(el.z) ? { type: 'scatter3d', x: el.x, y: el.y, z: el.z } : { type: 'scatter', x: el.x, y: el.y };
      Object.assign(trace, { name: el.label, mode: symbol ? 'lines+markers' : 'lines', line: { color, width: el.lineWidth, dash: has(DASH, el.lineStyle) } });
      if (symbol) trace.marker = { symbol, size: present(el.markerSize) ? el.markerSize : 6, color };
      return trace;
    }
    case 'scatter': {
      const three = present(el.z);
      const trace: Rec = { type: three ? 'scatter3d' : 'scatter', mode: 'markers', x: el.x, y: el.y };
      if (three) trace.z = el.z;
      return Object.assign(trace, {
        name: el.label,
        marker: { color: firstColour(el.colors), size: three ? 6 : 8, symbol: has(SYMBOL, el.marker) },
        opacity: el.alpha,
      });
    }
    case 'bar':
      return {
        type: 'bar',
        x: el.x,
        y: el.y,
        name: el.label,
        orientation: el.horizontal === true ? 'h' : undefined,
        marker: { color: firstColour(el.colors) },
        width: el.barWidth,
      };
    case 'surface':
      return { type: 'surface', x: el.x, y: el.y, z: el.z, colorscale: present(el.colorMap) ? el.colorMap : 'Viridis' };
    case 'contour': {
      const trace: Rec = { type: 'contour', x: el.x, y: el.y, z: el.z, colorscale: present(el.colorMap) ? el.colorMap : 'Viridis' };
      if (Array.isArray(el.levels) && el.levels.length > 0) {
        const lv = el.levels as number[];
        const start = lv[0];
        const end = lv[lv.length - 1];
        trace.contours = { start, end, size: lv.length > 1 ? (end - start) / (lv.length - 1) : 0 };
      }
      if (el.filled === true) trace.fill = 'toself';
      return trace;
    }
  }
}

const is3dElement = (el: CommandElement) => ((el.type === 'line' || el.type === 'scatter') && present(el.z)) || el.type === 'surface' || el.type === 'contour';
const label = (v: unknown) => (present(v) && v !== '' ? { text: v } : undefined);

function axisPair(a: CommandAxes, withDomain: boolean): [Rec, Rec] {
  const [left, bottom, width, height] = (Array.isArray(a.position) ? a.position : [0.1, 0.1, 0.8, 0.8]) as number[];
  const grid = a.grid === 'on';
  const x: Rec = { title: label(a.xlabel), range: a.xlim, showgrid: grid, type: a.xscale === 'log' ? 'log' : undefined };
  const y: Rec = { title: label(a.ylabel), range: a.ylim, showgrid: grid, type: a.yscale === 'log' ? 'log' : undefined };
  if (withDomain) {
    x.domain = [left, left + width];
    y.domain = [bottom, bottom + height];
  }
  return [x, y];
}

export function command_scene_to_chart(scene: CommandScene): ChartDescription {
  const data: Rec[] = [];
  const many = scene.axes.length > 1;
  scene.axes.forEach((a, i) => {
    for (const el of a.elements) {
      const trace = elementTrace(el);
      if (many) bindAxes(trace, i);
      data.push(trace);
    }
  });
  const layout: Rec = {};
  if (many) {
    scene.axes.forEach((a, i) => {
      [layout[axisKey('x', i)], layout[axisKey('y', i)]] = axisPair(a, true);
    });
  } else if (scene.axes.length === 1) {
    const a = scene.axes[0];
    if (a.elements.some(is3dElement)) {
      layout.scene = { xaxis: { title: label(a.xlabel) }, yaxis: { title: label(a.ylabel) }, zaxis: { title: label(a.zlabel) } };
    } else [layout.xaxis, layout.yaxis] = axisPair(a, false);
    if (present(a.title)) layout.annotations = [titleAnnotation(a.title, 0.5, 1)];
  }
  if (scene.title) layout.title = { text: scene.title.text, font: { size: 16 } };
  layout.margin = margin(!!scene.title, 50);
  return { data, layout };
}
