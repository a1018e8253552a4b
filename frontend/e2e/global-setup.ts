import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { CHROMIUM } from './browser.mjs';
import { makeTestMedia } from './media.mjs';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

export const HARNESS_DIST = here('../test-results/harness-dist');
export const MEDIA_DIR = here('../test-results/media');
export const HARNESS_PAGES = ['index.html', 'stage.html', 'editor-bench.html'];
export const VIZ_HARNESS_DIST = here('../test-results/viz-harness-dist');

export default async function setup(): Promise<void> {
  if (!existsSync(here('../dist/index.html'))) throw new Error('dist/index.html is missing: run "npm run build" first');
  if (!existsSync(CHROMIUM)) throw new Error(`Chromium not found at ${CHROMIUM}: install Debian's chromium package`);
  // The two test pages are built with the application's own configuration, side by side with the media.
  await Promise.all([
    // The component test page.
    build({
      configFile: here('../vite.config.ts'),
      root: here('./harness'),
      logLevel: 'warn',
      build: {
        outDir: HARNESS_DIST,
        emptyOutDir: true,
        rollupOptions: { input: HARNESS_PAGES.map((page) => here(`./harness/${page}`)) },
      },
    }),
    // The visualization panel's test page.
    build({
      configFile: here('../vite.config.ts'),
      root: here('./viz-harness'),
      logLevel: 'warn',
      build: { outDir: VIZ_HARNESS_DIST, emptyOutDir: true },
    }),
    makeTestMedia(MEDIA_DIR),
  ]);
}
