#!/usr/bin/env node
// Front-end benchmark: keystroke-to-paint latency in the answer editor's code editor holding a 2,000-line
// file, side by side in one run with a plain text area holding the same text on the same page, in headless
// Chromium. Goal: the code editor at most twice the text area's latency.
//
//   node bench/frontend/editor-latency.mjs [keys]      (builds the page into a temporary folder)
//
// A sample runs from a key's event time (keydown) to the end of the first frame after it: a task posted from
// that frame's animation callback runs once the frame's style, layout and paint work is done. Keys go to
// the middle of the file, alternating between the two inputs in rounds so that load on the machine falls
// on both alike.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const frontend = fileURLToPath(new URL('../../frontend/', import.meta.url));
const keys = Number(process.argv[2] ?? 300);
const ROUND = 20;

const { build } = await import(join(frontend, 'node_modules/vite/dist/node/index.js'));
const { launchChromium } = await import(join(frontend, 'e2e/browser.mjs'));
const { serveDir } = await import(join(frontend, 'e2e/static-server.mjs'));

const out = mkdtempSync(join(tmpdir(), 'editor-latency-'));
await build({
  configFile: join(frontend, 'vite.config.ts'),
  root: join(frontend, 'e2e/harness'),
  logLevel: 'warn',
  build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(frontend, 'e2e/harness/editor-bench.html') } },
});

const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

const server = await serveDir(out);
const browser = await launchChromium();
const samples = { editor: [], plain: [] };
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 918 } });
  await page.goto(`${server.url}/editor-bench.html`);
  await page.waitForFunction(() => window.__bench?.ready());
  const typeRound = async (target, count) => {
    await page.evaluate((t) => window.__bench.focus(t), target);
    await page.evaluate(() => window.__bench.take());
    for (let i = 0; i < count; i++) {
      await page.keyboard.press(i % 8 === 7 ? 'Space' : 'x');
      // One key at a time: the next goes once the frame of this one is done.
      await page.waitForFunction((n) => window.__bench.count() >= n, i + 1, { polling: 'raf' });
    }
    return page.evaluate(() => window.__bench.take());
  };
  // Warm-up: both inputs, not counted.
  await typeRound('editor', ROUND);
  await typeRound('plain', ROUND);
  for (let done = 0; done < keys; done += ROUND) {
    const n = Math.min(ROUND, keys - done);
    samples.editor.push(...(await typeRound('editor', n)));
    samples.plain.push(...(await typeRound('plain', n)));
  }
} finally {
  await browser.close();
  await server.close();
  rmSync(out, { recursive: true, force: true });
}

const line = (name, xs) =>
  `${name}: ${xs.length} keys, median ${percentile(xs, 50).toFixed(2)} ms, p95 ${percentile(xs, 95).toFixed(2)} ms`;
console.log(line('code editor, 2,000 lines', samples.editor));
console.log(line('plain text area, same text', samples.plain));
const ratio = percentile(samples.editor, 50) / percentile(samples.plain, 50);
console.log(`median ratio code editor / text area: ${ratio.toFixed(2)}x (goal: at most 2x)`);
