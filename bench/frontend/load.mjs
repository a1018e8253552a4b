#!/usr/bin/env node
// Front-end benchmark: cold load of the built page in headless Chromium up to the first rendered view,
// and the size of the built bundle.
//
//   node bench/frontend/load.mjs [runs]      (builds frontend/dist first when it is missing)
//
// Each run opens a page in a new browser context (empty cache and storage) with the fake back end and
// measures, inside the page, the time from navigation start to the presentation of the first frame that
// shows the view's heading (its element timing). Separate traced runs add up the CPU time of the page's
// main thread up to that frame, a figure that other load on the machine disturbs less than the elapsed
// time.
//
// The measured pages run without a DevTools session of their own: the test driver's sessions enable the
// Runtime domain, and from then on V8 records a detailed stack trace for every Error object created, which
// makes it re-parse whole scripts at start-up (React creates several errors when its module loads). The
// native window has no such session, so the page is opened through the browser's own target commands,
// with the viewport set and the Page domain's start-up script (fake back end and probe) as its only
// commands; the probe posts its result.
import { execSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const frontend = fileURLToPath(new URL('../../frontend/', import.meta.url));
const dist = join(frontend, 'dist');
const runs = Number(process.argv[2] ?? 15);
const VIEWPORT = { width: 1400, height: 918 };

if (!existsSync(join(dist, 'index.html'))) {
  execSync('npm run --silent build', { cwd: frontend, stdio: 'inherit' });
}

const { launchChromium } = await import(join(frontend, 'e2e/browser.mjs'));
const { serveDir } = await import(join(frontend, 'e2e/static-server.mjs'));
const fakeBackend = readFileSync(join(frontend, 'e2e/fake-backend.js'), 'utf8');

// Reports when the first frame showing the current view's heading was presented: the heading gets an element
// timing attribute as soon as it is in the document, before any frame can have drawn it, and its entry's
// render time is that frame's. The time is also set as a user-timing mark, which the traces carry; the probe
// posts it with the paths of the files whose fetch had started by then.
const probe = `
new Promise((resolve) => {
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.identifier === 'first-view') resolve(entry.renderTime || entry.startTime);
    }
  }).observe({ type: 'element', buffered: true });
  const check = () => {
    const heading = document.querySelector('main h1');
    if (!heading) return;
    observer.disconnect();
    heading.setAttribute('elementtiming', 'first-view');
  };
  const observer = new MutationObserver(check);
  observer.observe(document, { childList: true, subtree: true });
}).then((t) => {
  performance.mark('first-view', { startTime: t });
  const fetched = performance.getEntriesByType('resource')
    .filter((entry) => entry.startTime <= t)
    .map((entry) => new URL(entry.name).pathname);
  return fetch('/__first-view', { method: 'POST', body: JSON.stringify({ t, fetched }) });
});`;
const appScript = `${fakeBackend}\ninstallFakeBackend({});\n${probe}`;
// What the browser needs to paint a heading with no script at all, for comparison.
const FLOOR = '<!doctype html><main><h1>学习仪表盘</h1></main>';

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

let reportFirstView = null;
const server = await serveDir(dist, {
  routes: {
    '/__first-view': (req, res) => {
      let body = '';
      req.on('data', (chunk) => (body += chunk));
      req.on('end', () => {
        res.writeHead(204).end();
        reportFirstView?.(JSON.parse(body));
      });
    },
    '/__floor.html': (_req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' }).end(FLOOR);
    },
  },
});
const browser = await launchChromium();
const cdp = await browser.newBrowserCDPSession();

// Commands to a page go through the browser's session, so that the page gets no session of its own.
let nextId = 1;
const replies = new Map();
cdp.on('Target.receivedMessageFromTarget', ({ message }) => {
  const reply = JSON.parse(message);
  replies.get(reply.id)?.(reply);
  replies.delete(reply.id);
});
async function pageCommand(sessionId, method, params = {}) {
  const id = nextId++;
  const reply = new Promise((resolve) => replies.set(id, resolve));
  await cdp.send('Target.sendMessageToTarget', { sessionId, message: JSON.stringify({ id, method, params }) });
  const { result, error } = await reply;
  if (error) throw new Error(`${method}: ${error.message}`);
  return result;
}

/** Loads `url` in a new browser context; resolves with the time of its first view and the files fetched by then. */
async function firstView(url, startScript) {
  const { browserContextId } = await cdp.send('Target.createBrowserContext');
  try {
    const { targetId } = await cdp.send('Target.createTarget', { url: 'about:blank', browserContextId });
    const { sessionId } = await cdp.send('Target.attachToTarget', { targetId, flatten: false });
    await pageCommand(sessionId, 'Emulation.setDeviceMetricsOverride', { ...VIEWPORT, deviceScaleFactor: 1, mobile: false });
    await pageCommand(sessionId, 'Page.enable');
    await pageCommand(sessionId, 'Page.addScriptToEvaluateOnNewDocument', { source: startScript });
    // The page's process is running before the navigation starts, as with a page the test driver opens.
    await pageCommand(sessionId, 'Runtime.evaluate', { expression: '0' });
    let timer;
    const shown = new Promise((resolve, reject) => {
      reportFirstView = resolve;
      timer = setTimeout(() => reject(new Error(`no first view of ${url} within 60 s`)), 60_000);
    });
    await pageCommand(sessionId, 'Page.navigate', { url });
    try {
      return await shown;
    } finally {
      clearTimeout(timer);
      reportFirstView = null;
    }
  } finally {
    await cdp.send('Target.disposeBrowserContext', { browserContextId });
  }
}

const times = [];
const cpuTimes = [];
const floor = [];
const startupRequests = new Set();
try {
  for (let i = 0; i < Math.min(runs, 7); i++) {
    await browser.startTracing(undefined, { categories: ['toplevel', 'blink.user_timing'] });
    await firstView(server.url, appScript);
    const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
    const mark = events.find((e) => e.name === 'first-view');
    let cpu = 0;
    for (const e of events) {
      if (e.ph === 'X' && e.name === 'ThreadControllerImpl::RunTask' && e.pid === mark.pid && e.tid === mark.tid &&
          e.ts < mark.ts && e.tdur) cpu += e.tdur / 1000;
    }
    cpuTimes.push(cpu);
  }
  for (let i = 0; i < runs + 1; i++) {
    const { t } = await firstView(`${server.url}/__floor.html`, probe);
    if (i > 0) floor.push(t);
  }
  for (let i = 0; i < runs + 1; i++) {
    const { t, fetched } = await firstView(server.url, appScript);
    for (const path of fetched) startupRequests.add(path);
    if (i > 0) times.push(t); // the first run warms up the browser process itself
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
console.log(`loaded before the first view: ${initial.map((f) => `${f.path} ${kib(f.size)}`).join(', ')}` +
  ` = ${kib(initial.reduce((s, f) => s + f.size, 0))} (gzip ${kib(initial.reduce((s, f) => s + gz(f), 0))})`);
console.log(`lazy chunks fetched before the first view: ${lazyLoadedAtStart.length ? lazyLoadedAtStart.map((f) => f.path).join(', ') : 'none'}`);
