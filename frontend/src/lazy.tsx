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

/**
 * Slot of the visualization panel in the stage player's result view; the panel's module is not part of
 * this build yet, so the slot shows its loading text.
 */
export function VisualizationSlot(_props: { data: unknown[]; questionId: string }) {
  return <div className="p-4 text-sm text-muted-foreground">加载可视化…</div>;
}
