import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { closeChecked, fakeCalls, openPage, screenshot, servedBrowser, type OpenedPage } from './support';

const HARNESS = fileURLToPath(new URL('../test-results/viz-harness-dist', import.meta.url));
const fixture = (name: string) => readFileSync(fileURLToPath(new URL(`../tests/fixtures/viz/${name}`, import.meta.url)));
const file = (filename: string, contentType: string, name = filename) => ({ filename, contentType, content: fixture(name).toString('base64') });
const raw = (filename: string, contentType: string, text: string) => ({ filename, contentType, content: Buffer.from(text).toString('base64') });

// Makes the page report no WebGL, as a window without GPU support would.
const NO_WEBGL = `{
  const original = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
    return /webgl/.test(kind) ? null : original.call(this, kind, ...rest);
  };
}`;

const env = servedBrowser(HARNESS);

interface Input {
  data: unknown[];
  questionId?: string;
}

async function openPanel(input: Input, extra = '', hidden = false): Promise<OpenedPage> {
  return openPage(env.browser, env.url, {
    initScript: `window.__viz = ${JSON.stringify(input)}; window.__vizHidden = ${hidden};\n${extra}`,
  });
}

/** Polls for long enough for drawing and exporting on a busy machine. */
const poll = <T>(fn: () => Promise<T>) => expect.poll(fn, { timeout: 30_000, interval: 100 });
const callsOf = async (page: Page, cmd: string) => (await fakeCalls(page)).filter((c) => c.cmd === cmd).map((c) => c.args);
const logActions = async (page: Page) => (await callsOf(page, 'push_debug_log')).map((a) => `${a.action}:${a.detail}`);

describe('visualization panel', () => {
  it('says so when the run produced no plot file', async () => {
    const opened = await openPanel({ data: [] });
    try {
      await opened.page.getByText('本次执行未生成可视化文件').waitFor();
      expect(await callsOf(opened.page, 'push_debug_log')).toEqual([]);
    } finally {
      await closeChecked(opened);
    }
  });

  it('draws a chart file, a command stream and an image, hides the duplicate scene and reports each chart', async () => {
    const opened = await openPanel({
      questionId: 'q1',
      data: [
        raw('a.ucv.json', 'ucv', GROWTH),
        file('a.mvs', 'mvs', 'lines.mvs'),
        file('steps.jsonl', 'jsonl', 'titled.jsonl'),
        { filename: 'pic.png', contentType: 'png', content: PNG_1PX },
      ],
    });
    const { page } = opened;
    try {
      await poll(async () => (await callsOf(page, 'push_viz_result')).length).toBe(2);
      expect(await page.locator('[data-viz-view]').evaluateAll((els) => els.map((e) => e.getAttribute('data-viz-view')))).toEqual(['ucv', 'jsonl', 'png']);
      expect(await page.locator('[data-viz-view="ucv"] .main-svg').count()).toBeGreaterThan(0);
      expect(await page.locator('[data-viz-view="jsonl"] .main-svg').count()).toBeGreaterThan(0);
      expect(await page.getByText('Growth', { exact: true }).first().isVisible()).toBe(true);
      expect(await page.locator('img[alt="pic.png"]').getAttribute('src')).toBe(`data:image/png;base64,${PNG_1PX}`);

      const reports = (await callsOf(page, 'push_viz_result')).map((a) => ({ questionId: a.questionId, ...JSON.parse(a.json as string) }));
      expect(reports.map((r) => r.source).sort()).toEqual(['jsonl', 'ucv']);
      for (const r of reports) {
        expect(r.questionId).toBe('q1');
        expect(r.renderMethod).toBe('plotly');
        expect(r.renderedImage).toMatch(/^data:image\/png;base64,/);
        expect(typeof r.timestamp).toBe('number');
      }
      expect(reports.find((r) => r.source === 'ucv').actualScene.title).toBe('Growth');
      expect(reports.find((r) => r.source === 'jsonl').actualScene).toMatchObject({ title: { text: 'Fig' }, axes: [{ xlabel: 'x', title: 'inner' }] });
      // The exported image is 640 x 480.
      const size = await page.evaluate(async (src) => {
        const img = new Image();
        img.src = src;
        await img.decode();
        return [img.naturalWidth, img.naturalHeight];
      }, reports[0].renderedImage);
      expect(size).toEqual([640, 480]);

      const logs = await callsOf(page, 'push_debug_log');
      expect(logs).toContainEqual({ level: 'info', source: 'viz:ucv', action: 'ucv_render_ok', durationMs: null, status: 'success', detail: '{"filename":"a.ucv.json","mode":"plotly"}' });
      expect(logs).toContainEqual({ level: 'info', source: 'viz:jsonl', action: 'jsonl_render_ok', durationMs: null, status: 'success', detail: '{"filename":"steps.jsonl","mode":"plotly"}' });
      await screenshot(page, 'visualization-panel');
    } finally {
      await closeChecked(opened);
    }
  });

  it('draws a chart file\'s title once, in its bar, and leaves unnamed traces out of the legend', async () => {
    const two = JSON.stringify({
      title: 'Growth',
      axes: [{ traces: [{ chartType: 'line', name: '实测', x: [1, 2], y: [1, 2] }, { chartType: 'line', x: [1, 2], y: [2, 1] }] }],
    });
    const opened = await openPanel({ data: [raw('a.ucv.json', 'ucv', two)] });
    const { page } = opened;
    try {
      const view = page.locator('[data-viz-view="ucv"]');
      await poll(() => view.locator('.main-svg').count()).toBeGreaterThan(0);
      expect(await view.getByText('Growth', { exact: true }).count()).toBe(1);
      expect(await view.locator('.gtitle').count()).toBe(0);
      expect(await view.locator('.legendtext').allTextContents()).toEqual(['实测']);
      await screenshot(page, 'viz-title-and-legend');
    } finally {
      await closeChecked(opened);
    }
  });

  it('falls back to the canvas when 3-D traces cannot be drawn, and says when nothing can be drawn', async () => {
    const scene = JSON.stringify({
      figure: {
        plots: [
          { kind: 'scatter3', x: [1, 2], y: [1, 2], z: [1, 2] },
          { kind: 'line', x: [0, 1, 2], y: [0, 1, 4], label: 'l' },
        ],
        metadata: { title: 'fallback' },
      },
    });
    const opened = await openPanel(
      {
        questionId: 'q2',
        data: [raw('s.mvs', 'mvs', scene), file('flat.mvs', 'mvs', 'surface-only.mvs'), file('lines.mvs', 'unknown'), raw('bad', 'unknown', '{nope')],
      },
      NO_WEBGL,
    );
    const { page } = opened;
    try {
      await poll(async () => (await logActions(page)).filter((a) => /render_(ok|failed)/.test(a)).length).toBe(4);
      expect(await page.locator('[data-filename="s.mvs"] canvas').count()).toBe(1);
      expect(await page.locator('[data-filename="s.mvs"] [role=alert]').count()).toBe(0);
      const flat = await page.locator('[data-filename="flat.mvs"] [role=alert]').textContent();
      expect(flat).toContain('画布回退');
      expect(await page.locator('[data-filename="bad"] [role=alert]').textContent()).toMatch(/JSON/);
      expect(await page.locator('[data-filename="lines.mvs"] .main-svg').count()).toBeGreaterThan(0);

      const logs = await logActions(page);
      expect(logs).toContain('mvs_render_attempt:{"filename":"s.mvs","plotKinds":["scatter3d/markers","scatter/lines"],"traceCount":2}');
      expect(logs).toContain('mvs_render_ok:{"filename":"s.mvs","mode":"canvas"}');
      expect(logs).toContain('mvs_render_ok:{"filename":"lines.mvs","mode":"plotly"}');
      expect(logs.filter((l) => l.startsWith('mvs_render_failed:'))).toHaveLength(2);
      // Only the chart the library drew is reported.
      await poll(async () => (await callsOf(page, 'push_viz_result')).length).toBe(1);
      await new Promise((r) => setTimeout(r, 300));
      expect(JSON.parse((await callsOf(page, 'push_viz_result'))[0].json as string).source).toBe('mvs');
      await screenshot(page, 'visualization-fallback');
    } finally {
      await closeChecked(opened);
    }
  });

  it('shows a chart file view error for 3-D traces without WebGL and a bad base64 content', async () => {
    const opened = await openPanel({ data: [file('s.ucv.json', 'ucv', 'surface.ucv.json'), { filename: 'x.jsonl', contentType: 'jsonl', content: '***' }] }, NO_WEBGL);
    const { page } = opened;
    try {
      await page.locator('[data-filename="s.ucv.json"] [role=alert]').getByText('WebGL is not available for 3-D traces').waitFor();
      await page.locator('[data-filename="x.jsonl"] [role=alert]').waitFor();
      expect(await callsOf(page, 'push_viz_result')).toEqual([]);
    } finally {
      await closeChecked(opened);
    }
  });

  it('draws without reporting when there is no question, and drops a task whose input changed while it waited', async () => {
    const opened = await openPanel({ questionId: 'old', data: [file('old.jsonl', 'jsonl', 'single-line.jsonl')] }, '', true);
    const { page } = opened;
    try {
      // The old chart is built and waits for a size that its hidden host never gets.
      await poll(() => logActions(page)).toHaveLength(1);
      await page.evaluate((data) => window.__setViz!({ data }), [file('new.jsonl', 'jsonl', 'two-axes.jsonl')]);
      await page.locator('[data-filename="new.jsonl"] .main-svg').first().waitFor();
      await page.waitForTimeout(3000);
      expect(await page.locator('[data-filename="old.jsonl"]').count()).toBe(0);
      expect(await page.locator('[role=alert]').count()).toBe(0);
      expect(await callsOf(page, 'push_viz_result')).toEqual([]);
      expect(await logActions(page)).toEqual([
        'jsonl_render_ok:{"filename":"old.jsonl","mode":"plotly"}',
        'jsonl_render_ok:{"filename":"new.jsonl","mode":"plotly"}',
      ]);
    } finally {
      await closeChecked(opened);
    }
  });

  it('draws on the dark theme in its colours, and again in the light ones when the theme changes', async () => {
    const black = JSON.stringify({ title: 'Growth', axes: [{ xLabel: 't', traces: [{ chartType: 'line', x: [1, 2, 3], y: [2, 4, 6], color: 'rgba(0,0,0,1)' }] }] });
    const opened = await openPanel({ questionId: 'q1', data: [raw('a.ucv.json', 'ucv', black)] }, DARK_FROM_THE_START);
    const { page } = opened;
    const view = page.locator('[data-viz-view="ucv"]');
    const colours = () =>
      view.evaluate((v) => ({
        paper: getComputedStyle(v.querySelector('.main-svg')!).backgroundColor,
        tick: v.querySelector('.xtick text')?.getAttribute('style') ?? '',
        line: (v.querySelector('.scatterlayer path.js-line') as SVGPathElement | null)?.style.stroke ?? '',
      }));
    // The corner pixel of the image reported for the question: the figure's own white, whatever the theme.
    const reportedCorner = async () => {
      const reports = await callsOf(page, 'push_viz_result');
      const image = JSON.parse(reports[reports.length - 1].json as string).renderedImage as string;
      return page.evaluate(async (src) => {
        const img = new Image();
        img.src = src;
        await img.decode();
        const canvas = document.createElement('canvas');
        [canvas.width, canvas.height] = [img.naturalWidth, img.naturalHeight];
        const ctx = canvas.getContext('2d')!;
        ctx.drawImage(img, 0, 0);
        return [...ctx.getImageData(2, 2, 1, 1).data];
      }, image);
    };
    try {
      await poll(async () => (await callsOf(page, 'push_viz_result')).length).toBe(1);
      const dark = await colours();
      expect(dark.paper).toBe('rgba(0, 0, 0, 0)');
      expect(dark.tick).toContain('fill: rgb(228, 228, 231)');
      expect(dark.line).toBe('rgb(228, 228, 231)');
      expect(await reportedCorner()).toEqual([255, 255, 255, 255]);
      await screenshot(page, 'visualization-dark');

      await page.evaluate(() => document.documentElement.classList.remove('dark'));
      await poll(async () => (await colours()).paper).toBe('rgb(255, 255, 255)');
      expect((await colours()).line).toBe('rgb(0, 0, 0)');
    } finally {
      await closeChecked(opened);
    }
  });
});

// Puts the dark theme's class on the document element as soon as there is one, before the page's scripts.
const DARK_FROM_THE_START = `new MutationObserver((_, observer) => {
  if (!document.documentElement) return;
  document.documentElement.classList.add('dark');
  observer.disconnect();
}).observe(document, { childList: true });`;

const GROWTH = JSON.stringify({ title: 'Growth', axes: [{ xLabel: 't', traces: [{ chartType: 'line', x: [1, 2, 3], y: [2, 4, 6], marker: 'o' }] }] });

// A 1 x 1 transparent PNG.
const PNG_1PX = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
