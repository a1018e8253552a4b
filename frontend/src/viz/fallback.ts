// Plain 2-D canvas chart for plot scenes the charting library draws nothing for.
import type { ChartSummary } from './types';

const MARGIN = { top: 50, right: 30, bottom: 60, left: 70 };
const COLOURS = ['#22c55e', '#3b82f6', '#ef4444', '#f59e0b', '#8b5cf6'];

/** Tick label of a value: exponential form for large and tiny values, else fixed-point. */
export function format_tick(value: number): string {
  const abs = Math.abs(value);
  if (abs >= 1000 || (abs < 0.01 && value !== 0)) return value.toExponential(1);
  return value.toFixed(abs < 1 ? 2 : 1);
}

export interface CanvasLike {
  width: number;
  height: number;
  getContext(kind: '2d'): CanvasRenderingContext2D | null;
}

const num = (v: unknown) => (typeof v === 'number' ? v : v === null || v === undefined ? undefined : Number(v));

export function draw_fallback_chart<C extends CanvasLike = HTMLCanvasElement>(
  summary: ChartSummary,
  createCanvas: () => C = () => document.createElement('canvas') as unknown as C,
): C {
  const canvas = createCanvas();
  canvas.width = summary.width;
  canvas.height = summary.height;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('Canvas 2D context not available');
  const { width: W, height: H } = summary;
  const pw = W - MARGIN.left - MARGIN.right;
  const ph = H - MARGIN.top - MARGIN.bottom;
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, W, H);

  if (typeof summary.title === 'string' && summary.title !== '') {
    ctx.fillStyle = '#111827';
    ctx.font = 'bold 16px sans-serif';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'alphabetic';
    ctx.fillText(summary.title, W / 2, 28);
  }

  let xmin = Infinity, xmax = -Infinity, ymin = Infinity, ymax = -Infinity;
  for (const plot of summary.plots) {
    for (let i = 0; i < plot.x.length; i++) {
      const x = num(plot.x[i]);
      const y = num(plot.y[i]);
      if (x === undefined || y === undefined || Number.isNaN(x) || Number.isNaN(y)) continue;
      xmin = Math.min(xmin, x);
      xmax = Math.max(xmax, x);
      ymin = Math.min(ymin, y);
      ymax = Math.max(ymax, y);
    }
  }
  if (xmin === Infinity) {
    ctx.fillStyle = '#6b7280';
    ctx.font = '14px sans-serif';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'alphabetic';
    ctx.fillText('No plot data', W / 2, H / 2);
    return canvas;
  }
  const pad = (lo: number, hi: number): [number, number] => {
    const d = hi - lo === 0 ? 1 : (hi - lo) * 0.05;
    return [lo - d, hi + d];
  };
  [xmin, xmax] = pad(xmin, xmax);
  [ymin, ymax] = pad(ymin, ymax);
  const px = (x: number) => MARGIN.left + ((x - xmin) / (xmax - xmin)) * pw;
  const py = (y: number) => MARGIN.top + ph - ((y - ymin) / (ymax - ymin)) * ph;

  ctx.strokeStyle = '#e5e7eb';
  ctx.lineWidth = 1;
  ctx.font = '12px sans-serif';
  for (let s = 0; s <= 5; s++) {
    const t = s / 5;
    const gx = MARGIN.left + t * pw;
    const gy = MARGIN.top + t * ph;
    ctx.beginPath();
    ctx.moveTo(gx, MARGIN.top);
    ctx.lineTo(gx, MARGIN.top + ph);
    ctx.moveTo(MARGIN.left, gy);
    ctx.lineTo(MARGIN.left + pw, gy);
    ctx.stroke();
    ctx.fillStyle = '#6b7280';
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    ctx.fillText(format_tick(ymax - t * (ymax - ymin)), MARGIN.left - 10, gy);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    ctx.fillText(format_tick(xmin + t * (xmax - xmin)), gx, MARGIN.top + ph + 8);
  }

  ctx.strokeStyle = '#374151';
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  ctx.moveTo(MARGIN.left, MARGIN.top);
  ctx.lineTo(MARGIN.left, MARGIN.top + ph);
  ctx.lineTo(MARGIN.left + pw, MARGIN.top + ph);
  ctx.stroke();

  ctx.fillStyle = '#374151';
  ctx.font = '13px sans-serif';
  if (typeof summary.xLabel === 'string' && summary.xLabel !== '') {
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    ctx.fillText(summary.xLabel, MARGIN.left + pw / 2, H - 20);
  }
  if (typeof summary.yLabel === 'string' && summary.yLabel !== '') {
    ctx.save();
    ctx.translate(18, MARGIN.top + ph / 2);
    ctx.rotate(-Math.PI / 2);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(summary.yLabel, 0, 0);
    ctx.restore();
  }

  summary.plots.forEach((plot, index) => {
    const colour = plot.color ?? COLOURS[index % COLOURS.length];
    const n = plot.x.length;
    const point = (i: number): [number, number] => [px(num(plot.x[i]) ?? NaN), py(num(plot.y[i]) ?? NaN)];
    ctx.strokeStyle = colour;
    ctx.fillStyle = colour;
    if (plot.kind === 'line') {
      ctx.lineWidth = 2;
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        const [x, y] = point(i);
        if (i === 0) ctx.moveTo(x, y);
        else ctx.lineTo(x, y);
      }
      ctx.stroke();
    } else if (plot.kind === 'scatter') {
      for (let i = 0; i < n; i++) {
        const [x, y] = point(i);
        ctx.beginPath();
        ctx.arc(x, y, 3, 0, Math.PI * 2);
        ctx.fill();
      }
    } else {
      const bw = Math.max(4, (0.6 * pw) / Math.max(n, 1));
      const zero = py(0);
      for (let i = 0; i < n; i++) {
        const [x, y] = point(i);
        ctx.fillRect(x - bw / 2, Math.min(y, zero), bw, Math.abs(zero - y));
      }
    }
  });
  return canvas;
}
