// Drawing surfaces and the charting library's operations, as the panel uses them.
import Plotly from 'plotly.js-dist-min';
import { legendEntry, type ChartDescription } from './types';

/** The renderer word of reports and log entries. */
export const RENDER_METHOD = 'plotly';

const THREE_D = new Set(['scatter3d', 'surface', 'mesh3d']);

function webglAvailable(): boolean {
  try {
    const canvas = document.createElement('canvas');
    return !!(canvas.getContext('webgl2') ?? canvas.getContext('webgl'));
  } catch {
    return false;
  }
}

function release(el: Element): void {
  try {
    Plotly.purge(el as HTMLElement);
  } catch {
    // nothing to release
  }
}

/** Releases every child through the library, then removes them all. */
export function clear_chart_container(area: HTMLElement): void {
  for (const child of [...area.children]) release(child);
  area.replaceChildren();
}

export function discard_chart_surface(surface: HTMLElement): void {
  release(surface);
  surface.remove();
}

export function prepare_chart_surface(area: HTMLElement): HTMLElement {
  clear_chart_container(area);
  const surface = document.createElement('div');
  Object.assign(surface.style, { position: 'absolute', inset: '0', width: '100%', height: '100%', minHeight: '300px', overflow: 'hidden' });
  area.appendChild(surface);
  return surface;
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export async function wait_for_surface_size(surface: HTMLElement): Promise<void> {
  for (let i = 0; i < 50; i++) {
    const { width, height } = surface.getBoundingClientRect();
    if (width > 0 && height > 0) return;
    if (i < 49) await pause(50);
  }
}

/**
 * Draws a chart and fits it to its element. 3-D traces need WebGL; without it the library would only
 * show a notice, so that counts as a failed draw.
 */
export async function draw_chart(surface: HTMLElement, chart: ChartDescription): Promise<void> {
  if (chart.data.some((t) => THREE_D.has(t.type as string)) && !webglAvailable()) {
    throw new Error('WebGL is not available for 3-D traces');
  }
  await Plotly.newPlot(surface, chart.data.map(legendEntry), chart.layout, { responsive: true, displayModeBar: true, displaylogo: false });
  await Plotly.Plots.resize(surface);
}

/** A PNG of the drawn chart, or of a chart drawn off the page for the purpose. */
export function export_chart_png(source: HTMLElement | ChartDescription): Promise<string> {
  const options = { format: 'png', width: 640, height: 480 } as const;
  if (source instanceof HTMLElement) return Plotly.toImage(source, options);
  return Plotly.toImage({ data: source.data.map(legendEntry), layout: source.layout }, options);
}
