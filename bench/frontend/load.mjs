#!/usr/bin/env node
// Front-end benchmark: cold load of the built page in headless Chromium up to the first rendered view,
// and the size of the built bundle.
//
//   node bench/frontend/load.mjs [runs]      (builds frontend/dist first when it is missing)
//
// Each run opens a new browser context (empty cache and storage) with the fake back end and measures,
// inside the page, the time from navigation start to the first frame drawn after the view's heading is
// in the document. Separate traced runs add up the CPU time of the page's main thread up to that frame,
// a figure that other load on the machine disturbs less than the elapsed time.
import { execSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const frontend = fileURLToPath(new URL('../../frontend/', import.meta.url));
const dist = join(frontend, 'dist');
const runs = Number(process.argv[2] ?? 15);

if (!existsSync(join(dist, 'index.html'))) {
  execSync('npm run --silent build', { cwd: frontend, stdio: 'inherit' });
}

const { launchChromium } = await import(join(frontend, 'e2e/browser.mjs'));
const { serveDir } = await import(join(frontend, 'e2e/static-server.mjs'));
const fakeBackend = readFileSync(join(frontend, 'e2e/fake-backend.js'), 'utf8');

// Marks the first frame in which the current view's heading exists.
const probe = `
window.__firstView = new Promise((resolve) => {
  const done = () => requestAnimationFrame(() => { performance.mark('first-view'); resolve(performance.now()); });
  const check = () => {
    if (document.querySelector('main h1')) { observer.disconnect(); done(); return true; }
    return false;
  };
  const observer = new MutationObserver(check);
  observer.observe(document, { childList: true, subtree: true });
});`;

function walk(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? walk(join(dir, e.name)) : [join(dir, e.name)],
  );
}

const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const server = await serveDir(dist);
const browser = await launchChromium();
const times = [];
const cpuTimes = [];
const floor = [];
const startupRequests = new Set();
try {
  for (let i = 0; i < Math.min(runs, 7); i++) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 918 } });
    await context.addInitScript({ content: `${fakeBackend}\ninstallFakeBackend({});\n${probe}` });
    const page = await context.newPage();
    await page.goto('about:blank');
    await browser.startTracing(page, { categories: ['toplevel', 'blink.user_timing'] });
    await page.goto(server.url, { waitUntil: 'commit' });
    await page.evaluate(() => window.__firstView);
    const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
    const mark = events.find((e) => e.name === 'first-view');
    let cpu = 0;
    for (const e of events) {
      if (e.ph === 'X' && e.name === 'ThreadControllerImpl::RunTask' && e.pid === mark.pid && e.tid === mark.tid &&
          e.ts < mark.ts && e.tdur) cpu += e.tdur / 1000;
    }
    cpuTimes.push(cpu);
    await context.close();
  }
  // What the browser needs to paint a heading with no script at all, for comparison.
  for (let i = 0; i < runs + 1; i++) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 918 } });
    const page = await context.newPage();
    await page.route(`${server.url}/floor.html`, (route) =>
      route.fulfill({ contentType: 'text/html', body: '<!doctype html><main><h1>学习仪表盘</h1></main>' }),
    );
    await page.addInitScript({ content: probe });
    await page.goto(`${server.url}/floor.html`, { waitUntil: 'commit' });
    const t = await page.evaluate(() => window.__firstView);
    if (i > 0) floor.push(t);
    await context.close();
  }
  for (let i = 0; i < runs + 1; i++) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 918 } });
    await context.addInitScript({ content: `${fakeBackend}\ninstallFakeBackend({});\n${probe}` });
    const page = await context.newPage();
    page.on('request', (r) => startupRequests.add(new URL(r.url()).pathname));
    await page.goto(server.url, { waitUntil: 'commit' });
    const t = await page.evaluate(() => window.__firstView);
    if (i > 0) times.push(t); // the first run warms up the browser process itself
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}

const files = walk(dist).map((path) => ({ path: path.slice(dist.length), size: statSync(path).size }));
const code = files.filter((f) => /\.(js|css)$/.test(f.path));
const js = files.filter((f) => f.path.endsWith('.js')).sort((a, b) => b.size - a.size);
const gz = (f) => gzipSync(readFileSync(join(dist, f.path))).length;
const initial = code.filter((f) => startupRequests.has(f.path));
const lazyLoadedAtStart = js.filter((f) => startupRequests.has(f.path) && !/\/index-[^/]*\.js$/.test(f.path));

console.log(`cold load to first rendered view, ${runs} runs: median ${median(times).toFixed(1)} ms, ` +
  `min ${Math.min(...times).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms`);
console.log(`main-thread CPU time up to that frame, ${cpuTimes.length} traced runs: median ${median(cpuTimes).toFixed(1)} ms`);
console.log(`the same in a page with one heading and no script: median ${median(floor).toFixed(1)} ms`);
console.log(`bundle: ${files.length} files, total ${kib(files.reduce((s, f) => s + f.size, 0))}; ` +
  `scripts and styles ${kib(code.reduce((s, f) => s + f.size, 0))}`);
console.log(`largest chunk: ${js[0].path} ${kib(js[0].size)} (gzip ${kib(gz(js[0]))})`);
console.log(`loaded at start: ${initial.map((f) => `${f.path} ${kib(f.size)}`).join(', ')}` +
  ` = ${kib(initial.reduce((s, f) => s + f.size, 0))} (gzip ${kib(initial.reduce((s, f) => s + gz(f), 0))})`);
console.log(`lazy chunks fetched at start: ${lazyLoadedAtStart.length ? lazyLoadedAtStart.map((f) => f.path).join(', ') : 'none'}`);
