#!/usr/bin/env node
// Cold start to the page's first set_app_ready call, side by side in one run:
//  - the program (QUORVEL, on DISPLAY) started with a fresh home folder whose settings turn on the
//    automation server; the clock runs from the spawn until GET /api/control/app/ready answers true
//    (polled every 5 ms), which the page's own set_app_ready call sets long before the back end's 8 s
//    fallback;
//  - headless Chromium launched afresh, loading the same built page from a local server with the fake back
//    end of the front-end tests, from the launch until the page's first set_app_ready call reaches that
//    fake back end.
//   node bench/cold_start/cold_start.mjs [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const frontend = fileURLToPath(new URL('../../frontend/', import.meta.url));
const runs = Number(process.argv[2] ?? 7);
const program = process.env.QUORVEL;
if (!program || !process.env.DISPLAY) throw new Error('set QUORVEL to the program and DISPLAY to an X server');

const { launchChromium } = await import(join(frontend, 'e2e/browser.mjs'));
const { serveDir } = await import(join(frontend, 'e2e/static-server.mjs'));
const fakeBackend = readFileSync(join(frontend, 'e2e/fake-backend.js'), 'utf8');

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const freePort = () =>
  new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

async function ready(port) {
  try {
    const res = await fetch(`http://127.0.0.1:${port}/api/control/app/ready`);
    return (await res.json()).ready === true;
  } catch {
    return false;
  }
}

async function quorvelRun() {
  const home = mkdtempSync(join(tmpdir(), 'qv-cold-'));
  const port = await freePort();
  mkdirSync(join(home, '.quorvel'), { recursive: true });
  writeFileSync(join(home, '.quorvel/config.json'), JSON.stringify({
    llm: { provider: 'deepseek', base_url: 'http://127.0.0.1:9/v1', api_key: '', model: 'deepseek-chat' },
    debug_api_server_enable: true,
    debug_api_server_port: port,
  }));
  const env = { ...process.env, HOME: home, WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
  const start = performance.now();
  const child = spawn(program, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', (chunk) => (log += chunk));
  let elapsed = null;
  while (performance.now() - start < 30_000) {
    if (await ready(port)) {
      elapsed = performance.now() - start;
      break;
    }
    await sleep(5);
  }
  child.kill('SIGKILL');
  await new Promise((r) => child.once('exit', r));
  rmSync(home, { recursive: true, force: true });
  if (elapsed === null) throw new Error('the program never became ready');
  // Ready set by the back end's fallback rather than by the page is not a first set_app_ready call.
  if (log.includes('[ready-fallback]')) throw new Error('the page did not call set_app_ready before the fallback');
  return elapsed;
}

let onReady = null;
const server = await serveDir(join(frontend, 'dist'), {
  routes: {
    '/__ready': (_req, res) => {
      res.writeHead(204).end();
      onReady?.(performance.now());
    },
  },
});
const startScript = `${fakeBackend}
installFakeBackend({ responses: { read_debug_server_config: { enable: true, port: 9870 } } });
(() => {
  const handler = window.webkit.messageHandlers.quorvel;
  const post = handler.postMessage.bind(handler);
  let told = false;
  handler.postMessage = (m) => {
    if (!told && m && m.cmd === 'set_app_ready') { told = true; fetch('/__ready', { method: 'POST' }); }
    return post(m);
  };
})();`;

async function chromiumRun() {
  const start = performance.now();
  const reached = new Promise((resolve) => (onReady = resolve));
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 918 } });
    await page.addInitScript(startScript);
    await page.goto(`${server.url}/index.html`);
    const at = await Promise.race([reached, sleep(30_000).then(() => null)]);
    if (at === null) throw new Error('the page never called set_app_ready in Chromium');
    return at - start;
  } finally {
    onReady = null;
    await browser.close();
  }
}

const qv = [];
const chromium = [];
for (let i = 0; i < runs; i++) {
  qv.push(await quorvelRun());
  chromium.push(await chromiumRun());
}
await server.close();
const fmt = (xs) => xs.map((x) => x.toFixed(0)).join(' ');
console.log(`cold start to the first set_app_ready, ${runs} runs each (ms)`);
console.log(`quorvel (Xvfb, fresh home)          median ${median(qv).toFixed(0)}   runs ${fmt(qv)}`);
console.log(`chromium (headless, fresh profile)  median ${median(chromium).toFixed(0)}   runs ${fmt(chromium)}`);
console.log(`ratio ${(median(qv) / median(chromium)).toFixed(2)}x (goal: at most 2x)`);
