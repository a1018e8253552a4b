// Charts drawn on the dark theme.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { command_scene_to_chart, fold_plot_commands, parse_plot_commands } from '@/viz/commands';
import { mvs_to_chart } from '@/viz/mvs';
import { chart_for_theme, DARK_CHART } from '@/viz/theme';
import type { ChartDescription, Rec } from '@/viz/types';
import { ucv_to_chart } from '@/viz/ucv';

const fixture = (name: string) => readFileSync(join(process.cwd(), 'tests/fixtures/viz', name), 'utf8');
const json = (name: string) => JSON.parse(fixture(name)) as Rec;
const rec = (value: unknown) => value as Rec;

const line = (color: string) => ({ chartType: 'line', x: [1, 2], y: [1, 2], color });
const ucvChart = (extra: Rec = {}, traces: Rec[] = [line('rgba(0,0,0,1)'), line('rgba(0,114,189,1)')]) =>
  ucv_to_chart({ title: 'Growth', grid: true, axes: [{ xLabel: 't', traces }], ...extra });

describe('a chart on the dark theme', () => {
  it('is drawn as it is in the light theme', () => {
    const chart = ucvChart();
    expect(chart_for_theme(chart, false)).toBe(chart);
  });

  it.each<[string, () => ChartDescription]>([
    ['a chart file on the default white', () => ucvChart()],
    ['a plot scene of several axes', () => mvs_to_chart(json('grid.mvs'))],
    ['a command stream, which names no background', () => command_scene_to_chart(fold_plot_commands(parse_plot_commands(fixture('titled.jsonl'))))],
    ['a 3-D chart file', () => ucvChart({}, [{ chartType: 'surface', x: [0, 1], y: [0, 1], z: [[0, 1], [1, 2]] }])],
  ])('takes the dark background and light text: %s', (_name, build) => {
    const { layout } = chart_for_theme(build(), true);
    expect(layout.paper_bgcolor).toBe(DARK_CHART.background);
    expect(layout.plot_bgcolor).toBe(DARK_CHART.background);
    expect(rec(layout.font).color).toBe(DARK_CHART.text);
    for (const [key, axis] of Object.entries(layout)) {
      if (/^[xy]axis\d*$/.test(key)) expect(rec(axis).gridcolor).toBe(DARK_CHART.grid);
    }
    if (layout.scene) expect(rec(rec(layout.scene).zaxis).gridcolor).toBe(DARK_CHART.grid);
    if (rec(layout.title)?.font) expect(rec(rec(layout.title).font).color).toBe(DARK_CHART.text);
  });

  it('turns black lines light and keeps every other colour of the traces', () => {
    const { data } = chart_for_theme(ucvChart(), true);
    expect(data.map((t) => rec(t.line).color)).toEqual([DARK_CHART.text, 'rgba(0,114,189,1)']);
  });

  it.each<[string, () => ChartDescription]>([
    ['its own background', () => ucv_to_chart(json('surface.ucv.json'))],
    ['a translucent one', () => mvs_to_chart(json('lines.mvs'))],
    ['a translucent white', () => ucvChart({ background: 'rgba(255,255,255,0.5)' })],
  ])('keeps every colour of a figure with %s', (_name, build) => {
    const chart = build();
    expect(chart_for_theme(chart, true)).toBe(chart);
  });

  it('leaves the chart it was given as it was (its file is drawn again on the light theme)', () => {
    const chart = ucvChart();
    const before = JSON.stringify(chart);
    chart_for_theme(chart, true);
    expect(JSON.stringify(chart)).toBe(before);
  });
});
