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
