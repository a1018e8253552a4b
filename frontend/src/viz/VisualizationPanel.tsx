// Plot files of a learner's run: charts drawn by the charting library, images as they are.
import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import { invoke } from '@/bridge';
import { useIsDark } from '@/theme/useIsDark';
import { command_scene_to_chart, fold_plot_commands, parse_plot_commands } from './commands';
import { clear_chart_container, discard_chart_surface, draw_chart, export_chart_png, prepare_chart_surface, RENDER_METHOD, wait_for_surface_size } from './draw';
import { draw_fallback_chart } from './fallback';
import { choose_visualization_files, decode_file_text } from './files';
import { mvs_to_chart, mvs_to_summary } from './mvs';
import { chart_for_theme } from './theme';
import type { ChartDescription, Rec, VisualizationFile } from './types';
import { prune_chart_value, ucv_to_chart } from './ucv';

type Source = 'ucv' | 'jsonl' | 'mvs';

function pushLog(level: string, source: string, action: string, status: string, detail: string): void {
  invoke('push_debug_log', { level, source, action, durationMs: null, status, detail }).catch(() => {});
}

function pushVizResult(questionId: string, actualScene: unknown, renderedImage: string, source: Source): Promise<unknown> {
  const record = { actualScene, renderedImage, renderMethod: RENDER_METHOD, source, timestamp: Date.now() };
  return invoke('push_viz_result', { questionId, json: JSON.stringify(record) });
}

/** The view's title bar shows the file's title, so the chart does not draw it a second time. */
function titledByBar(layout: Rec, title: string): Rec {
  if (title === '') return layout;
  const { title: _drawn, ...rest } = layout;
  return { ...rest, margin: { ...(rest.margin as Rec), t: 30 } };
}

interface Built {
  chart: ChartDescription;
  scene: unknown;
  title?: string;
}

/** What each chart view parses and builds, and the log entry it sends before drawing. */
const KINDS: Record<Source, { label: string; build(text: string): Built; beforeDraw(filename: string, chart: ChartDescription): void }> = {
  ucv: {
    label: 'ChartFileView',
    build(text) {
      const file = JSON.parse(text) as Rec;
      const chart = ucv_to_chart(file);
      const copy = structuredClone(chart);
      const title = typeof file.title === 'string' ? file.title : '';
      return { chart: { data: copy.data.map(prune_chart_value), layout: titledByBar(copy.layout, title) }, scene: file, title };
    },
    beforeDraw: (filename) => pushLog('info', 'viz:ucv', 'ucv_render_ok', 'success', JSON.stringify({ filename, mode: RENDER_METHOD })),
  },
  jsonl: {
    label: 'PlotCommandView',
    build(text) {
      const scene = fold_plot_commands(parse_plot_commands(text));
      return { chart: command_scene_to_chart(scene), scene };
    },
    beforeDraw: (filename) => pushLog('info', 'viz:jsonl', 'jsonl_render_ok', 'success', JSON.stringify({ filename, mode: RENDER_METHOD })),
  },
  mvs: {
    label: 'PlotSceneView',
    build(text) {
      const scene = JSON.parse(text) as Rec;
      return { chart: mvs_to_chart(scene), scene };
    },
    beforeDraw: (filename, chart) =>
      pushLog(
        'info',
        'viz:mvs',
        'mvs_render_attempt',
        'info',
        JSON.stringify({ filename, plotKinds: chart.data.map((t) => `${t.type}/${t.mode ?? 'undefined'}`), traceCount: chart.data.length }),
      ),
  },
};

const errorText = (err: unknown) => (err instanceof Error && err.message ? err.message : String(err));

function ChartView({ file, source, questionId }: { file: VisualizationFile; source: Source; questionId?: string }) {
  const areaRef = useRef<HTMLDivElement>(null);
  const [error, setError] = useState('');
  const [title, setTitle] = useState('');
  const dark = useIsDark();
  // What was last reported to the host: a redraw for the theme alone reports the same image again.
  const reported = useRef<{ questionId: string; content: VisualizationFile['content'] } | null>(null);

  // Started before the first paint of the view, so that drawing does not wait a frame.
  useLayoutEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    const task = { cancelled: false };
    const kind = KINDS[source];
    const run = async () => {
      setError('');
      try {
        const built = kind.build(decode_file_text(file.content));
        if (source === 'ucv') setTitle(built.title ?? '');
        kind.beforeDraw(file.filename, built.chart);
        const surface = prepare_chart_surface(area);
        await wait_for_surface_size(surface);
        if (task.cancelled) return;
        const shown = chart_for_theme(built.chart, dark);
        let byLibrary = true;
        if (source === 'mvs') {
          try {
            await draw_chart(surface, shown);
          } catch (err) {
            console.warn('[viz] PlotSceneView: charting library failed:', err);
            byLibrary = false;
          }
          byLibrary &&= surface.childElementCount > 0;
          if (!byLibrary) {
            discard_chart_surface(surface);
            const summary = mvs_to_summary(built.scene as Rec);
            if (!summary) {
              throw new Error('图表库未能绘制该绘图场景，且场景中没有可由画布回退绘制的二维图形（line、scatter 或 bar）');
            }
            const canvas = draw_fallback_chart(summary);
            Object.assign(canvas.style, { display: 'block', width: '100%', height: '100%' });
            area.appendChild(canvas);
          }
          pushLog('info', 'viz:mvs', 'mvs_render_ok', 'success', JSON.stringify({ filename: file.filename, mode: byLibrary ? RENDER_METHOD : 'canvas' }));
        } else {
          await draw_chart(surface, shown);
        }
        const last = reported.current;
        if (questionId && byLibrary && !(last?.questionId === questionId && last.content === file.content)) {
          try {
            // The reported image is the figure in its own colours, whatever the page's theme.
            const image = await export_chart_png(shown === built.chart ? surface : built.chart);
            await pushVizResult(questionId, built.scene, image, source);
            reported.current = { questionId, content: file.content };
          } catch {
            // the drawn chart stays
          }
        }
      } catch (err) {
        const message = errorText(err);
        console.error(`[viz] ${kind.label} ${file.filename}:`, err);
        if (source === 'mvs') pushLog('error', 'viz:mvs', 'mvs_render_failed', 'error', message);
        if (!task.cancelled) setError(message);
      }
    };
    void run();
    return () => {
      task.cancelled = true;
      clear_chart_container(area);
    };
  }, [file.content, file.filename, source, questionId, dark]);

  return (
    <div className="relative flex min-h-0 flex-1 flex-col" data-viz-view={source} data-filename={file.filename}>
      {title !== '' && (
        <div className="shrink-0 border-b border-zinc-200 px-3 py-1.5 text-center text-sm font-semibold text-zinc-800 dark:border-zinc-700 dark:text-zinc-100">
          {title}
        </div>
      )}
      <div ref={areaRef} className="relative min-h-[300px] flex-1" data-chart-area />
      {error !== '' && (
        <div
          role="alert"
          className="absolute inset-x-0 bottom-0 rounded bg-red-50 p-2 text-xs text-red-700 dark:bg-red-950 dark:text-red-300"
        >
          {error}
        </div>
      )}
    </div>
  );
}

function PlotImageView({ file }: { file: VisualizationFile }) {
  return (
    <div className="flex min-h-0 flex-1 items-center justify-center" data-viz-view="png">
      <img src={`data:image/png;base64,${file.content}`} alt={file.filename} className="max-h-full max-w-full object-contain" />
    </div>
  );
}

const sourceOf = (contentType: string): Source => (contentType === 'ucv' || contentType === 'jsonl' ? contentType : 'mvs');

export default function VisualizationPanel({ data, questionId }: { data: VisualizationFile[]; questionId?: string }) {
  const files = useMemo(() => choose_visualization_files(data), [data]);
  if (files.length === 0) {
    return (
      <div className="flex h-full items-center justify-center text-sm text-zinc-400">本次执行未生成可视化文件</div>
    );
  }
  return (
    <div className="flex h-full flex-col gap-2 overflow-auto p-2" data-visualization-panel>
      {files.map((file) =>
        file.contentType === 'png' ? (
          <PlotImageView key={file.filename} file={file} />
        ) : (
          <ChartView key={file.filename} file={file} source={sourceOf(file.contentType)} questionId={questionId} />
        ),
      )}
    </div>
  );
}
