// Benchmark page: the visualization panel mounted as the result tab mounts it, and the charting library
// called directly on the same traces, in boxes of the same size. Each measure resolves when the chart has
// been drawn and fitted (the library's resize, which both the panel and the direct call end with) and the
// next frame has been presented.
import '@/index.css';
import Plotly from 'plotly.js-dist-min';
import { createRoot } from 'react-dom/client';
import { VisualizationSlot } from '@/lazy';
import type { VisualizationFile } from '@/viz/types';
import { ucv_to_chart } from '@/viz/ucv';

const BOX = 'position:relative;width:900px;height:540px;';
const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

let fitted: (() => void) | null = null;
const resize = Plotly.Plots.resize.bind(Plotly.Plots);
Plotly.Plots.resize = async (el: HTMLElement) => {
  await resize(el);
  fitted?.();
};

function box(): HTMLElement {
  const el = document.createElement('div');
  el.style.cssText = BOX;
  document.getElementById('root')!.appendChild(el);
  return el;
}

/** Milliseconds from activating the panel's tab to the drawn chart. */
async function panel(file: VisualizationFile): Promise<number> {
  const host = box();
  const root = createRoot(host);
  const done = new Promise<void>((resolve) => (fitted = resolve));
  const t0 = performance.now();
  root.render(<VisualizationSlot data={[file]} />);
  await done;
  await frame();
  const t = performance.now() - t0;
  fitted = null;
  root.unmount();
  host.remove();
  return t;
}

/** Milliseconds for the library alone to draw the same traces into an element of the same size. */
async function direct(text: string): Promise<number> {
  const host = box();
  const surface = document.createElement('div');
  surface.style.cssText = 'position:absolute;inset:0;';
  host.appendChild(surface);
  const { data, layout } = ucv_to_chart(JSON.parse(text));
  const t0 = performance.now();
  await Plotly.newPlot(surface, data, layout, { responsive: true, displayModeBar: true, displaylogo: false });
  await resize(surface);
  await frame();
  const t = performance.now() - t0;
  Plotly.purge(surface);
  host.remove();
  return t;
}

Object.assign(window, { __bench: { panel, direct } });
