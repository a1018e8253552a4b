#!/usr/bin/env node
// Chart benchmark: a UCV chart file with a 10,000-point line and one with a 200 x 200 surface, drawn by the
// visualization panel (from activating its tab to the drawn chart: lazy module, decoding, mapping, the
// size wait and the library's draw) side by side with calling the charting library directly on the same
// traces, on the same page in headless Chromium. Goal: the panel at most 1.2 times the library alone.
//
//   node bench/frontend/viz.mjs [runs]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const frontend = fileURLToPath(new URL('../../frontend/', import.meta.url));
const runs = Number(process.argv[2] ?? 15);

const { build } = await import(join(frontend, 'node_modules/vite/dist/node/index.js'));
const { launchChromium } = await import(join(frontend, 'e2e/browser.mjs'));
const { serveDir } = await import(join(frontend, 'e2e/static-server.mjs'));

const out = mkdtempSync(join(tmpdir(), 'quorvel-viz-bench-'));
await build({
  configFile: join(frontend, 'vite.config.ts'),
  root: fileURLToPath(new URL('./viz-page/', import.meta.url)),
  logLevel: 'error',
  // The page lives outside the front end's folder: its bare imports resolve from the front end's packages.
  resolve: {
    alias: [{ find: /^(plotly\.js-dist-min|react-dom\/client|react\/jsx-runtime|react\/jsx-dev-runtime|react)$/, replacement: join(frontend, 'node_modules/$1') }],
  },
  build: { outDir: out, emptyOutDir: true, chunkSizeWarningLimit: 10_000 },
});

const N = 10_000;
const line = {
  title: 'line',
  axes: [
    {
      xLabel: 'x',
      yLabel: 'y',
      traces: [
        {
          chartType: 'line',
          name: 'sin',
          x: Array.from({ length: N }, (_, i) => i / 100),
          y: Array.from({ length: N }, (_, i) => Math.sin(i / 100)),
          color: 'rgba(0,114,189,1)',
          lineWidth: 1.5,
        },
      ],
    },
  ],
};
const G = 200;
const axis = Array.from({ length: G }, (_, i) => -3 + (6 * i) / (G - 1));
const surface = {
  title: 'surface',
  axes: [
    {
      xLabel: 'x',
      yLabel: 'y',
      zLabel: 'z',
      traces: [{ chartType: 'surface', x: axis, y: axis, z: axis.map((y) => axis.map((x) => Math.exp(-(x * x + y * y) / 2))) }],
    },
  ],
};
const cases = [
  ['line, 10,000 points', 'line.ucv.json', line],
  ['surface, 200 x 200', 'surface.ucv.json', surface],
];

const server = await serveDir(out);
const browser = await launchChromium();
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 918 } });
  await page.addInitScript(() => {
    // The panel's reports go nowhere.
    window.webkit = { messageHandlers: { quorvel: { postMessage: async () => null } } };
  });
  await page.goto(`${server.url}/`);
  await page.waitForFunction(() => window.__bench);
  console.log(`chart drawing, median of ${runs} runs (after one warm-up each), headless Chromium`);
  console.log('case                   panel ms   library ms   ratio');
  let worst = 0;
  for (const [label, filename, chart] of cases) {
    const text = JSON.stringify(chart);
    const file = { filename, contentType: 'ucv', content: Buffer.from(text).toString('base64') };
    const panel = [];
    const direct = [];
    for (let i = 0; i <= runs; i++) {
      // Alternate the order so that neither side always runs on a warmer page.
      const order = i % 2 ? ['direct', 'panel'] : ['panel', 'direct'];
      for (const side of order) {
        const ms = await page.evaluate(([s, f, t]) => (s === 'panel' ? window.__bench.panel(f) : window.__bench.direct(t)), [side, file, text]);
        if (i > 0) (side === 'panel' ? panel : direct).push(ms);
      }
    }
    const p = median(panel);
    const d = median(direct);
    worst = Math.max(worst, p / d);
    console.log(`${label.padEnd(22)} ${p.toFixed(1).padStart(8)}   ${d.toFixed(1).padStart(10)}   ${(p / d).toFixed(2).padStart(5)}`);
  }
  console.log(`worst ratio ${worst.toFixed(2)} (goal <= 1.20)`);
} finally {
  await browser.close();
  await server.close();
  rmSync(out, { recursive: true, force: true });
}
