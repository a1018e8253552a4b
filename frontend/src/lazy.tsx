// Heavy parts of the interface live in their own chunks and are fetched when first shown.
import { lazy, Suspense } from 'react';

const MarkdownView = lazy(() => import('./components/MarkdownView'));

/** The Markdown view, fetched with its parser, typesetting and highlighting on first use. */
export function Markdown(props: { content: string; className?: string }) {
  return (
    <Suspense fallback={null}>
      <MarkdownView {...props} />
    </Suspense>
  );
}

export const StagePlayer = lazy(() => import('./views/StagePlayer'));

// The visualization panel, fetched with the charting library the first time the visualization tab is shown.
const VisualizationPanel = lazy(() => import('./viz/VisualizationPanel'));

export function VisualizationSlot(props: { data: import('./viz/types').VisualizationFile[]; questionId?: string }) {
  return (
    <Suspense fallback={<div className="flex h-full items-center justify-center text-sm text-zinc-400">加载可视化…</div>}>
      <VisualizationPanel {...props} />
    </Suspense>
  );
}
