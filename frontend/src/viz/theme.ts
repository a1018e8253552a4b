// A chart drawn on the page's dark theme: a figure on the default white background takes the panel's dark
// background, light text (dark text colours turn light) and dim grid lines, and its black lines and marks
// turn light. A figure that sets a background of its own keeps every colour it has.
import { isRec, type ChartDescription, type Rec } from './types';

export const DARK_CHART = {
  text: '#e4e4e7',
  grid: '#3f3f46',
  zeroline: '#52525b',
  line: '#71717a',
  background: 'rgba(0,0,0,0)',
} as const;

const channels = (colour: unknown): number[] | null => {
  if (typeof colour !== 'string') return null;
  const text = colour.trim().toLowerCase();
  const named: Record<string, number[]> = { white: [255, 255, 255, 1], black: [0, 0, 0, 1] };
  if (named[text]) return named[text];
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/.exec(text);
  if (hex) {
    const h = hex[1].length === 3 ? [...hex[1]].map((c) => c + c).join('') : hex[1];
    return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)).concat(1);
  }
  const rgb = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+)\s*)?\)$/.exec(text);
  return rgb ? [Number(rgb[1]), Number(rgb[2]), Number(rgb[3]), rgb[4] === undefined ? 1 : Number(rgb[4])] : null;
};

const isOpaque = (colour: unknown, r: number, g: number, b: number) => {
  const c = channels(colour);
  return c !== null && c[0] === r && c[1] === g && c[2] === b && c[3] === 1;
};

/** No background given (the library's white) or an opaque white one. */
const whiteOrUnset = (colour: unknown) => colour === undefined || colour === null || isOpaque(colour, 255, 255, 255);

/** Relative luminance 0..1 of an opaque colour; null when it is not one. */
const luminance = (colour: unknown): number | null => {
  const c = channels(colour);
  return c === null ? null : (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255;
};

/** A font whose colour is missing or too dark for the dark background takes the light text colour. */
const lightFont = (font: unknown): Rec => {
  const f: Rec = isRec(font) ? font : {};
  const l = luminance(f.color);
  return f.color === undefined || f.color === null || (l !== null && l < 0.35) ? { ...f, color: DARK_CHART.text } : f;
};

function darkAxis(axis: unknown): Rec {
  const a: Rec = { ...(isRec(axis) ? axis : {}), gridcolor: DARK_CHART.grid, zerolinecolor: DARK_CHART.zeroline, linecolor: DARK_CHART.line };
  if (isRec(a.title)) a.title = { ...a.title, font: lightFont(a.title.font) };
  return a;
}

/** A black stroke or mark turns to the light text colour; every other colour stays. */
function lightenBlack(trace: Rec): Rec {
  const out: Rec = { ...trace };
  const light = (part: unknown) =>
    isRec(part) && isOpaque(part.color, 0, 0, 0) ? { ...part, color: DARK_CHART.text } : part;
  if ('line' in out) out.line = light(out.line);
  if ('marker' in out) out.marker = light(out.marker);
  return out;
}

/** The chart as drawn in the theme: unchanged in the light theme and for figures with a background of their own. */
export function chart_for_theme(chart: ChartDescription, dark: boolean): ChartDescription {
  const { layout } = chart;
  if (!dark || !whiteOrUnset(layout.paper_bgcolor) || !whiteOrUnset(layout.plot_bgcolor)) return chart;
  const themed: Rec = {
    ...layout,
    paper_bgcolor: DARK_CHART.background,
    plot_bgcolor: DARK_CHART.background,
    font: lightFont(layout.font),
    legend: { ...(isRec(layout.legend) ? layout.legend : {}), bgcolor: DARK_CHART.background },
    modebar: { ...(isRec(layout.modebar) ? layout.modebar : {}), bgcolor: DARK_CHART.background, color: '#a1a1aa', activecolor: DARK_CHART.text },
  };
  if (isRec(layout.title)) themed.title = { ...layout.title, font: lightFont(layout.title.font) };
  for (const key of Object.keys(layout)) if (/^[xy]axis\d*$/.test(key)) themed[key] = darkAxis(layout[key]);
  if (isRec(layout.scene)) {
    const scene: Rec = { ...layout.scene, bgcolor: DARK_CHART.background };
    for (const key of ['xaxis', 'yaxis', 'zaxis']) scene[key] = darkAxis(layout.scene[key]);
    themed.scene = scene;
  }
  if (Array.isArray(layout.annotations)) {
    themed.annotations = layout.annotations.map((note) => (isRec(note) ? { ...note, font: lightFont(note.font) } : note));
  }
  return { data: chart.data.map(lightenBlack), layout: themed };
}
