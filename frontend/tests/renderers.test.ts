import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { command_color_text, command_scene_to_chart, fold_plot_commands, parse_plot_commands } from '@/viz/commands';
import { draw_fallback_chart, format_tick } from '@/viz/fallback';
import { choose_visualization_files, decode_file_text } from '@/viz/files';
import { merge_grouped_bar_plots, mvs_to_chart, mvs_to_summary, rgba_text } from '@/viz/mvs';
import type { ChartDescription, ChartSummary, Rec } from '@/viz/types';
import { prune_chart_value, ucv_to_chart } from '@/viz/ucv';

const fixture = (name: string) => readFileSync(join(process.cwd(), 'tests/fixtures/viz', name), 'utf8');
const json = (name: string) => JSON.parse(fixture(name)) as Rec;
const jsonl = (name: string) => command_scene_to_chart(fold_plot_commands(parse_plot_commands(fixture(name))));

type Case = [file: string, build: (name: string) => ChartDescription, check: (chart: ChartDescription) => void];

const ucv = (name: string) => ucv_to_chart(json(name));
const mvs = (name: string) => mvs_to_chart(json(name));

const CASES: Case[] = [
  ['lines.ucv.json', ucv, ({ data, layout }) => {
    expect(layout).toEqual({
      paper_bgcolor: 'rgba(255,255,255,1)',
      plot_bgcolor: 'rgba(255,255,255,1)',
      showlegend: false,
      margin: { t: 60, r: 20, b: 50, l: 60 },
      title: { text: 'Growth', font: { size: 16, color: '#1f2937' }, x: 0.5, xanchor: 'center', y: 0.95, yanchor: 'top' },
      xaxis: { title: { text: 't' }, showgrid: true, gridcolor: '#e5e7eb', zerolinecolor: '#d4d4d8', range: [0, 4] },
      yaxis: { title: { text: 'v' }, showgrid: true, gridcolor: '#e5e7eb', zerolinecolor: '#d4d4d8', type: 'log' },
    });
    expect(data).toEqual([
      { type: 'scatter', mode: 'lines+markers', x: [1, 2, 3], y: [2, 4, 6], name: 'a',
        line: { color: 'rgba(0,114,189,1)', dash: 'dash' },
        marker: { symbol: 'cross', size: 6, color: 'rgba(0,114,189,1)' } },
      { type: 'scatter', mode: 'markers', x: [1], y: [1], marker: { symbol: 'circle', size: 8, opacity: 0 } },
      { type: 'bar', x: [1, 2], y: [3, 4], orientation: 'h', marker: { color: [] } },
      { type: 'scatter', mode: 'lines', x: [1, 2], y: [1, 2], fill: 'tozeroy', line: { color: 'rgba(10,20,30,1)' }, fillcolor: 'rgba(10,20,30, 0.3)' },
      { type: 'scatter', mode: 'lines', x: [1, 2], y: [1, 2], fill: 'tozeroy', fillcolor: 'rgba(0,114,189,0.5)' },
      { type: 'heatmap', z: [[1, 2, 3], [4, 5, 6]], x: [0, 1, 2], y: [0, 1], colorscale: 'Viridis' },
      { type: 'contour', x: [0, 1], y: [0, 1], z: [[0, 1], [1, 2]], colorscale: 'Viridis', autocontour: false, contours: { start: 0, end: 1, size: 0.5 } },
      { type: 'scatter', mode: 'lines', x: [0, 1, null, 2], y: [0, 1, null, 2], connectgaps: false, line: { color: '#123456' } },
      { type: 'scatter', mode: 'markers', x: [0], y: [0] },
      { type: 'scatter', mode: 'markers', x: [1], y: [2], marker: { symbol: 'circle', size: 6 } },
    ]);
  }],
  ['subplots.ucv.json', ucv, ({ data, layout }) => {
    expect(data.map((t) => [t.xaxis, t.yaxis])).toEqual([['x', 'y'], ['x2', 'y2']]);
    expect(data[1].marker).toEqual({ symbol: 'square', size: 3, opacity: 1 });
    expect(layout.margin).toEqual({ t: 30, r: 20, b: 50, l: 60 });
    expect(layout.title).toBeUndefined();
    expect(layout.xaxis).toEqual({ title: { text: 'x1' }, showgrid: false, gridcolor: '#e5e7eb', domain: [0.1, 0.9] });
    expect(layout.xaxis2).toEqual({ showgrid: true, gridcolor: '#e5e7eb', type: 'log', domain: [0.1, 0.9] });
    const [low, high] = (layout.yaxis2 as Rec).domain as number[];
    expect([low, high.toFixed(12)]).toEqual([0.1, '0.450000000000']);
    expect(layout.annotations).toEqual([{ text: 'top', xref: 'paper', yref: 'paper', x: 0.5, y: 0.9, showarrow: false, font: { size: 14 } }]);
  }],
  ['surface.ucv.json', ucv, ({ data, layout }) => {
    expect(data).toEqual([{ type: 'surface', x: [0, 1], y: [0, 1], z: [[0, 1], [1, 2]], colorscale: 'Hot' }]);
    expect(layout.scene).toEqual({ xaxis: { title: { text: 'x' } }, yaxis: { title: { text: 'y' } }, zaxis: { title: { text: 'z' } } });
    expect(layout.xaxis).toBeUndefined();
    expect(layout.paper_bgcolor).toBe('rgba(0,0,0,1)');
  }],
  ['lines.mvs', mvs, ({ data, layout }) => {
    expect(data).toEqual([
      { type: 'scatter', mode: 'lines', x: [0, 1], y: [0, 1], name: 'sin', line: { color: 'rgba(255, 0, 0, 1)', dash: 'dash', width: 2 } },
      { type: 'scatter', mode: 'lines', x: [0, 1], y: [1, 0], name: 'cos', line: { color: 'rgba(0, 0, 255, 0.5)' } },
      { type: 'scatter', mode: 'lines', x: [0, 1], y: [1, 1], name: 'plain' },
    ]);
    expect(layout).toMatchObject({
      paper_bgcolor: 'rgba(0, 0, 0, 0.5)',
      title: { text: 'Trig' },
      showlegend: true,
      margin: { t: 50 },
      xaxis: { title: { text: 't' }, gridcolor: '#e5e7eb', zerolinecolor: '#d4d4d8', type: 'log' },
      yaxis: { title: { text: 'v' }, range: [-1, 1] },
    });
    expect((layout.xaxis as Rec).showgrid).toBeUndefined();
  }],
  ['grid.mvs', mvs, ({ data, layout }) => {
    expect(data.map((t) => `${t.xaxis}/${t.yaxis}`)).toEqual(['x/y', 'x2/y2', 'x3/y3', 'x4/y4']);
    expect(data[1].marker).toEqual({ color: undefined, symbol: 'triangle-up', size: 8 });
    expect(data[3]).toMatchObject({ type: 'scatter', mode: 'markers' });
    expect(layout.xaxis).toMatchObject({ title: { text: 'a' }, domain: [0, 0.5], showgrid: true });
    expect((layout.yaxis as Rec).domain).toEqual([0.5, 1]);
    expect((layout.xaxis4 as Rec).domain).toEqual([0.5, 1]);
    expect((layout.yaxis4 as Rec).domain).toEqual([0, 0.5]);
    expect((layout.annotations as Rec[]).map((a) => [a.text, a.x, a.y])).toEqual([['Four', 0.25, 1], ['second', 0.75, 1]]);
  }],
  ['mixed-subplots.mvs', mvs, ({ data }) => {
    expect(data.map((t) => t.xaxis)).toEqual(['x', 'x2', 'x']);
  }],
  ['bars.mvs', mvs, ({ data }) => {
    expect(data).toEqual([
      { type: 'bar', x: ['A', 'B', 'C'], y: [5, 6, 7], name: 'grp', marker: { color: 'rgba(0, 255, 0, 1)' } },
      { type: 'bar', x: [0.5, 1.5, 3], y: [3, 5, 1], name: undefined },
      { type: 'bar', x: [0.5, 1.5, 3], y: [1, 1, 1], name: undefined },
    ]);
  }],
  ['surface-only.mvs', mvs, ({ data, layout }) => {
    expect(data[0]).toMatchObject({ type: 'surface', colorscale: 'Viridis' });
    expect(layout.scene).toEqual({ xaxis: { title: { text: 'x' } }, yaxis: { title: { text: undefined } }, zaxis: { title: { text: 'h' } } });
  }],
  ['single-line.jsonl', jsonl, ({ data, layout }) => {
    expect(data).toEqual([{ type: 'scatter', x: [1, 2, 3], y: [2, 4, 6], mode: 'lines', line: {} }]);
    expect(layout.xaxis).toEqual({ showgrid: false });
    expect(layout.margin).toEqual({ t: 30, r: 20, b: 50, l: 60 });
  }],
  ['titled.jsonl', jsonl, ({ data, layout }) => {
    expect(layout.title).toEqual({ text: 'Fig', font: { size: 16 } });
    expect(layout.margin).toMatchObject({ t: 50 });
    expect(layout.xaxis).toEqual({ title: { text: 'x' }, range: [0, 1], showgrid: true, type: 'log' });
    expect(layout.yaxis).toEqual({ title: { text: 'y' }, showgrid: true });
    expect(layout.annotations).toEqual([{ text: 'inner', xref: 'paper', yref: 'paper', x: 0.5, y: 1, showarrow: false, font: { size: 14 } }]);
    expect(data[0]).toMatchObject({ mode: 'lines+markers', line: { color: 'red', dash: 'dash' }, marker: { symbol: 'cross', size: 6, color: 'red' } });
  }],
  ['tzf-forms.jsonl', jsonl, ({ data }) => {
    expect(data).toEqual([
      { type: 'scatter', x: [1, 2], y: [3, 4], name: 'l1', mode: 'lines+markers',
        line: { color: 'rgb(255, 0, 0)', width: 2.5, dash: 'dash' }, marker: { symbol: 'circle', size: 4, color: 'rgb(255, 0, 0)' } },
      { type: 'scatter', mode: 'markers', x: [1], y: [1], marker: { color: 'rgba(0, 0, 255, 0.5)', size: 8 }, opacity: 0.4 },
      { type: 'bar', x: ['a', 'b'], y: [1, 2], orientation: 'h', marker: { color: 'teal' }, width: 0.5 },
    ]);
  }],
  ['two-axes.jsonl', jsonl, ({ data, layout }) => {
    expect(layout.title).toEqual({ text: 'Top', font: { size: 16 } });
    expect(data.map((t) => [t.xaxis, t.yaxis, t.mode])).toEqual([['x', 'y', 'lines'], ['x2', 'y2', 'lines']]);
    expect(layout.xaxis).toEqual({ showgrid: false, domain: [0.1, 0.9] });
    expect(layout.yaxis2).toEqual({ showgrid: false, type: 'log', domain: [0.5, 0.9] });
    expect(layout.annotations).toBeUndefined();
  }],
  ['contour.jsonl', jsonl, ({ data, layout }) => {
    expect(data[0]).toEqual({ type: 'contour', x: [0, 1], y: [0, 1], z: [[0, 1], [2, 3]], colorscale: 'Jet', contours: { start: 0, end: 4, size: 1 }, fill: 'toself' });
    expect(data[1]).toEqual({ type: 'surface', x: [], y: [], z: [[1]], colorscale: 'Viridis' });
    expect(layout.scene).toEqual({ xaxis: { title: { text: 'x' } }, yaxis: { title: { text: 'y' } }, zaxis: { title: { text: 'z' } } });
    expect(layout.xaxis).toBeUndefined();
  }],
  ['empty.jsonl', jsonl, ({ data, layout }) => {
    expect(data).toEqual([]);
    expect(layout).toEqual({ margin: { t: 30, r: 20, b: 50, l: 60 } });
  }],
];

describe('chart descriptions from fixture files', () => {
  it.each(CASES)('%s', (file, build, check) => check(build(file)));

  it.each([
    ['missing-position.ucv.json', ucv, /position/],
    ['no-plots.mvs', mvs, /figure\.plots/],
    ['bad-line.jsonl', jsonl, /JSON|Unexpected|Expected/],
  ] as const)('%s fails', (file, build, message) => {
    expect(() => build(file)).toThrow(message);
  });

  it('fails when axes or traces are not lists', () => {
    expect(() => ucv_to_chart({})).toThrow();
    expect(() => ucv_to_chart({ axes: [{ traces: 3 }] })).toThrow();
    expect(ucv_to_chart({ axes: [] }).data).toEqual([]);
  });
});

describe('pieces of the renderers', () => {
  it('prunes unset keys and emptied records but keeps lists and nulls', () => {
    expect(prune_chart_value({ a: undefined, b: { c: { d: undefined } }, e: [], f: null, g: { h: 0 } })).toEqual({ e: [], f: null, g: { h: 0 } });
  });

  it.each([
    [[1, 0, 0], 'rgba(255, 0, 0, 1)'],
    [[0, 0, 0, 0.5], 'rgba(0, 0, 0, 0.5)'],
    [[0.5, 0.5], undefined],
    [undefined, undefined],
  ])('rgba_text(%j)', (colour, text) => expect(rgba_text(colour)).toBe(text));

  it.each([
    ['red', 'red'],
    [{ Named: 'blue' }, 'blue'],
    [{ Rgb: [0, 0.5, 1] }, 'rgb(0, 128, 255)'],
    [{ Rgba: [1, 1, 1, 0.25] }, 'rgba(255, 255, 255, 0.25)'],
    [[1, 0, 0], undefined],
    [42, undefined],
  ])('command_color_text(%j)', (colour, text) => expect(command_color_text(colour)).toBe(text));

  it('merges a short group at the end of the list and numbers unlabelled categories', () => {
    const merged = merge_grouped_bar_plots([{ kind: 'line' }, { kind: 'bar', group_count: 3, values: [1] }, { kind: 'bar', y: [] }]);
    expect(merged).toEqual([{ kind: 'line' }, { kind: 'bar', group_count: 3, labels: [1, 2], values: [1, 0], label: undefined }]);
  });

  it('builds the fallback summary from the active axes', () => {
    expect(mvs_to_summary(json('bars.mvs'))).toEqual({
      title: 'Counts',
      xLabel: 'bin',
      yLabel: 'n',
      width: 600,
      height: 360,
      plots: [
        { kind: 'bar', label: 'grp', color: 'rgba(0, 255, 0, 1)', x: ['A', 'B', 'C'], y: [5, 6, 7] },
        { kind: 'bar', label: undefined, color: undefined, x: [], y: [3, 5, 1] },
        { kind: 'bar', label: undefined, color: undefined, x: [], y: [3, 5] },
      ],
    });
    expect(mvs_to_summary(json('surface-only.mvs'))).toBeUndefined();
  });

  it('keeps the parse of a comment-free stream strict about JSON', () => {
    expect(() => parse_plot_commands('/ not a comment')).toThrow();
    expect(parse_plot_commands('\n  \r\n// c\n')).toEqual([]);
  });
});

describe('format_tick', () => {
  it.each([
    [0, '0.00'],
    [0.5, '0.50'],
    [12.34, '12.3'],
    [1500, '1.5e+3'],
    [0.002, '2.0e-3'],
    [0.004, '4.0e-3'],
    [2500, '2.5e+3'],
    [-0.125, '-0.13'],
    [0.125, '0.13'],
    [1.05, '1.1'],
    [2.25, '2.3'],
    [-2.25, '-2.3'],
    [999.95, '1000.0'],
  ])('%d -> %s', (value, text) => expect(format_tick(value)).toBe(text));
});

/** A canvas whose context records the texts, fills and colours drawn. */
function recordingCanvas() {
  const texts: { text: string; x: number; y: number; fill: string }[] = [];
  const rects: { x: number; y: number; w: number; h: number; fill: string }[] = [];
  const strokes: string[] = [];
  const ctx: Rec = {
    fillStyle: '',
    strokeStyle: '',
    fillText(text: string, x: number, y: number) {
      texts.push({ text, x, y, fill: ctx.fillStyle as string });
    },
    fillRect(x: number, y: number, w: number, h: number) {
      rects.push({ x, y, w, h, fill: ctx.fillStyle as string });
    },
    stroke() {
      strokes.push(ctx.strokeStyle as string);
    },
  };
  for (const name of ['beginPath', 'moveTo', 'lineTo', 'arc', 'fill', 'save', 'restore', 'translate', 'rotate']) ctx[name] = () => {};
  const canvas = { width: 0, height: 0, getContext: () => ctx as unknown as CanvasRenderingContext2D };
  return { canvas, texts, rects, strokes };
}

const summary = (plots: ChartSummary['plots'], extra: Partial<ChartSummary> = {}): ChartSummary => ({ width: 600, height: 360, plots, ...extra });

describe('draw_fallback_chart', () => {
  it('writes only "No plot data" (and the title) when no point has both values', () => {
    const r = recordingCanvas();
    const out = draw_fallback_chart(summary([{ kind: 'line', x: [null, 1], y: [1, null] }], { title: 'T' }), () => r.canvas);
    expect(out.width).toBe(600);
    expect(r.texts.map((t) => t.text)).toEqual(['T', 'No plot data']);
    expect(r.texts[1]).toMatchObject({ x: 300, y: 180, fill: '#6b7280' });
    expect(r.rects).toEqual([{ x: 0, y: 0, w: 600, h: 360, fill: '#ffffff' }]);
  });

  it('pads a single point by 1 on each side', () => {
    const r = recordingCanvas();
    draw_fallback_chart(summary([{ kind: 'scatter', x: [2], y: [3] }]), () => r.canvas);
    const ticks = r.texts.map((t) => t.text);
    expect(ticks.filter((_, i) => i % 2 === 0)).toEqual(['4.0', '3.6', '3.2', '2.8', '2.4', '2.0']);
    expect(ticks.filter((_, i) => i % 2 === 1)).toEqual(['1.0', '1.4', '1.8', '2.2', '2.6', '3.0']);
  });

  it('starts bars at the pixel of zero, below the plot area', () => {
    const r = recordingCanvas();
    draw_fallback_chart(summary([{ kind: 'bar', x: [1, 2], y: [10, 20] }]), () => r.canvas);
    const bars = r.rects.slice(1);
    expect(bars).toHaveLength(2);
    for (const bar of bars) expect(bar.y + bar.h).toBeGreaterThan(300);
    // 0.6 of the 500-pixel plot area shared by two bars.
    expect(bars[0].w).toBe(150);
  });

  it('cycles the default colours by plot index', () => {
    const r = recordingCanvas();
    const plots = Array.from({ length: 6 }, (_, i) => ({ kind: 'line' as const, x: [i], y: [i] }));
    draw_fallback_chart(summary(plots), () => r.canvas);
    expect(r.strokes.slice(-6)).toEqual(['#22c55e', '#3b82f6', '#ef4444', '#f59e0b', '#8b5cf6', '#22c55e']);
  });

  it('fails without a 2-D context', () => {
    expect(() => draw_fallback_chart(summary([]), () => ({ width: 0, height: 0, getContext: () => null }))).toThrow('Canvas 2D context not available');
  });
});

describe('choosing and decoding plot files', () => {
  const f = (filename: string, contentType: string) => ({ filename, contentType, content: '' });
  it.each([
    [[], []],
    [[f('a.mvs', 'mvs')], ['a.mvs']],
    [[f('a.ucv.json', 'ucv'), f('a.mvs', 'mvs'), f('a.jsonl', 'jsonl')], ['a.ucv.json']],
    [[f('a.ucv', 'ucv'), f('a.mvs', 'mvs')], ['a.ucv', 'a.mvs']],
    [[f('x.jsonl', 'jsonl')], ['x.jsonl']],
    [[f('a.ucv.json', 'ucv'), f('a', 'png'), f('a.ucv.json.ucv.json', 'ucv'), f('b.mvs', 'unknown')], ['a.ucv.json', 'a', 'a.ucv.json.ucv.json', 'b.mvs']],
  ])('%#', (files, shown) => expect(choose_visualization_files(files).map((x) => x.filename)).toEqual(shown));

  it('reads UTF-8, falls back to one character per byte, and rejects bad base64', () => {
    expect(decode_file_text(btoa(String.fromCharCode(...new TextEncoder().encode('标题 ok'))))).toBe('标题 ok');
    expect(decode_file_text(btoa('\xe9t\xe9'))).toBe('été');
    expect(() => decode_file_text('***')).toThrow();
  });
});
