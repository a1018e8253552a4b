// Shapes shared by the chart renderers, the panel and the canvas fallback.

/** One plot file of a judged run. */
export interface VisualizationFile {
  filename: string;
  contentType: string;
  content: string;
}

export type Rec = Record<string, unknown>;

/** Traces and layout in the charting library's vocabulary. */
export interface ChartDescription {
  data: Rec[];
  layout: Rec;
}

export interface SummaryPlot {
  kind: 'line' | 'scatter' | 'bar';
  label?: unknown;
  color?: string;
  x: unknown[];
  y: unknown[];
}

/** What the canvas fallback draws. */
export interface ChartSummary {
  title?: unknown;
  xLabel?: unknown;
  yLabel?: unknown;
  width: number;
  height: number;
  plots: SummaryPlot[];
}

export const isRec = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);
export const present = (v: unknown) => v !== undefined && v !== null;

/** Axis key of axes i: "xaxis", "xaxis2", ... */
export const axisKey = (axis: 'x' | 'y', i: number) => (i === 0 ? `${axis}axis` : `${axis}axis${i + 1}`);
/** Axis reference of a trace on axes i: "x", "x2", ... */
export const axisRef = (axis: 'x' | 'y', i: number) => (i === 0 ? axis : `${axis}${i + 1}`);

/** Binds a trace to the axis pair of axes i. */
export function bindAxes(trace: Rec, i: number): void {
  trace.xaxis = axisRef('x', i);
  trace.yaxis = axisRef('y', i);
}

/** A trace without a name stays out of the legend, where the library would call it "trace 0". */
export function legendEntry(trace: Rec): Rec {
  const named = typeof trace.name === 'string' ? trace.name !== '' : trace.name !== undefined && trace.name !== null;
  return named ? trace : { ...trace, showlegend: false };
}

/** An axes title drawn as a free text in figure fractions. */
export const titleAnnotation = (text: unknown, x: number, y: number): Rec => ({
  text,
  xref: 'paper',
  yref: 'paper',
  x,
  y,
  showarrow: false,
  font: { size: 14 },
});

export const margin = (hasTitle: boolean, top: number) => ({ t: hasTitle ? top : 30, r: 20, b: 50, l: 60 });
