#!/usr/bin/env node
// Front-end benchmark: the cost of one interaction in the built page in headless Chromium, side by side on
// one page with a plain list (2,000 items, no framework) filtered by the same text.
//
//   node bench/frontend/interaction.mjs [rounds]      (builds frontend/dist first when it is missing)
//
// Measured, each from the start of its work until the page has run the work it scheduled and laid out the
// result (two task hops for deferred work, then a forced layout; painting is not included):
//   - plain list: one keystroke in its field, filtered and redrawn at once;
//   - catalog search keystroke (2,000 entries): the keystroke itself plus the debounced filter and redraw
//     250 ms later (the debounce wait is not counted, the work on both sides of it is);
//   - heat-map metric change on a full year of daily figures.
// Goal: each at most 2x the plain list and under one frame (16 ms).
import { execSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const frontend = fileURLToPath(new URL('../../frontend/', import.meta.url));
const dist = join(frontend, 'dist');
const rounds = Number(process.argv[2] ?? 5);

if (!existsSync(join(dist, 'index.html'))) execSync('npm run --silent build', { cwd: frontend, stdio: 'inherit' });

const { launchChromium } = await import(join(frontend, 'e2e/browser.mjs'));
const { serveDir } = await import(join(frontend, 'e2e/static-server.mjs'));
const fakeBackend = readFileSync(join(frontend, 'e2e/fake-backend.js'), 'utf8');

const WORDS = ['数据分析', '线性代数', '信号处理', '机器学习', 'Python 入门', 'MATLAB 绘图', 'C 语言指针', '概率统计'];
const LANGS = ['python', 'matlab', 'c', 'julia'];
const entries = Array.from({ length: 2000 }, (_, i) => ({
  id: `e${i}`,
  title: `${WORDS[i % WORDS.length]} ${i}`,
  description: `第 ${i} 门课程：${WORDS[(i * 7) % WORDS.length]}的练习与讲解`,
  version: '1.0.0',
  language: LANGS[i % LANGS.length],
  difficulty: ['初阶', '中阶', '进阶'][i % 3],
  tags: [WORDS[(i * 3) % WORDS.length], `标签${i % 40}`],
  releaseDate: '2026-01-15',
  questionCount: 10 + (i % 30),
  moduleCount: 1 + (i % 6),
  downloadSizeBytes: 100_000 * (1 + (i % 50)),
  zipFile: `e${i}.zip`,
  sha256: 'x',
}));
const day = 86_400_000;
const daily = Array.from({ length: 370 }, (_, i) => ({
  date: new Date(Date.now() - i * day).toISOString().slice(0, 10),
  questionAttempts: (i * 37) % 23,
  stagesCompleted: (i * 11) % 5,
  timeSpentSeconds: ((i * 53) % 90) * 60,
}));
const scenario = {
  responses: {
    fetch_catalog: { courses: entries, baseUrl: 'https://courses.example.invalid/c' },
    list_courses: [],
    get_learning_activity_summary: { totalAttempts: 900, totalCorrect: 700, currentStreakDays: 12, totalStagesCompleted: 80, totalTimeSpentSeconds: 360000 },
    get_recent_activity: [],
    get_course_progress_summary: [],
    get_daily_activity: daily,
  },
};

// Runs in the page before its own scripts: timing helpers, and a record of the work done by the catalog's
// 250 ms debounce timer.
const probe = `
window.__settle = () => new Promise((resolve) => {
  const first = new MessageChannel();
  first.port1.onmessage = () => {
    const second = new MessageChannel();
    second.port1.onmessage = () => { document.documentElement.getBoundingClientRect(); void document.body.offsetHeight; resolve(performance.now()); };
    second.port2.postMessage(0);
  };
  first.port2.postMessage(0);
});
window.__debounced = [];
const setTimeoutOriginal = window.setTimeout;
window.setTimeout = function (fn, ms, ...rest) {
  if (ms !== 250 || typeof fn !== 'function') return setTimeoutOriginal.call(window, fn, ms, ...rest);
  return setTimeoutOriginal.call(window, (...args) => {
    const start = performance.now();
    fn(...args);
    window.__debounced.push(window.__settle().then((end) => end - start));
  }, ms, ...rest);
};
window.__setValue = (el, value, type) => {
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
  el.dispatchEvent(new Event(type, { bubbles: true }));
};`;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.9))];

const server = await serveDir(dist);
const browser = await launchChromium();
const results = { plain: [], catalog: [], heatmap: [] };
try {
  const context = await browser.newContext({ viewport: { width: 1400, height: 918 } });
  await context.addInitScript({
    content: `${fakeBackend}\ninstallFakeBackend(${JSON.stringify(scenario)});\n${probe}\n` +
      `localStorage.setItem('calivorn-self-teaching:app-view:v1', 'catalog');`,
  });
  const page = await context.newPage();
  await page.goto(server.url);
  await page.getByText('共 2000 门课程').waitFor({ timeout: 60_000 });

  // The plain list, beside the application on the same page: every match is shown.
  await page.evaluate((titles) => {
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;right:8px;bottom:8px;width:260px;height:300px;overflow:auto;background:#fff;z-index:99;font:12px sans-serif';
    const input = document.createElement('input');
    input.id = 'plain-search';
    const list = document.createElement('ul');
    const items = titles.map((t) => {
      const li = document.createElement('li');
      li.textContent = t.title;
      return { li, text: `${t.title} ${t.description} ${t.tags.join(' ')}`.toLowerCase() };
    });
    list.append(...items.map((i) => i.li));
    input.addEventListener('input', () => {
      const needle = input.value.trim().toLowerCase();
      list.replaceChildren(...items.filter((i) => !needle || i.text.includes(needle)).map((i) => i.li));
    });
    box.append(input, list);
    document.body.append(box);
  }, entries);

  // Typing a search, then deleting it, one character at a time.
  const texts = [];
  for (const word of ['数据分析 1', 'python', '标签3']) {
    for (let i = 1; i <= word.length; i++) texts.push(word.slice(0, i));
    for (let i = word.length - 1; i >= 0; i--) texts.push(word.slice(0, i));
  }

  const keystroke = (selector, text) =>
    page.evaluate(async ([sel, value]) => {
      const el = document.querySelector(sel);
      const start = performance.now();
      window.__setValue(el, value, 'input');
      return (await window.__settle()) - start;
    }, [selector, text]);
  const debounced = () =>
    page.evaluate(async () => {
      while (window.__debounced.length === 0) await new Promise((r) => setTimeout(r, 20));
      const time = await window.__debounced.shift();
      return time;
    });

  for (let round = 0; round < rounds; round++) {
    for (const text of texts) {
      results.plain.push(await keystroke('#plain-search', text));
      await page.evaluate(() => (window.__debounced = []));
      const typed = await keystroke('input[aria-label="搜索课程"]', text);
      results.catalog.push(typed + (await debounced()));
    }
  }

  await page.getByRole('button', { name: '学习', exact: true }).click();
  await page.locator('[data-date]').first().waitFor();
  const metrics = ['stages', 'time', 'attempts'];
  for (let i = 0; i < rounds * 12; i++) {
    results.heatmap.push(
      await page.evaluate(async (metric) => {
        const select = document.querySelector('select[aria-label="统计维度"]');
        const start = performance.now();
        window.__setValue(select, metric, 'change');
        return (await window.__settle()) - start;
      }, metrics[i % 3]),
    );
  }
  const cells = await page.locator('[data-date]').count();
  console.log(`catalog: 2000 entries; heat map: ${cells} day cells; plain list: 2000 items`);
} finally {
  await browser.close();
  await server.close();
}

const base = median(results.plain);
const row = (name, xs) =>
  `${name.padEnd(34)} median ${median(xs).toFixed(2).padStart(6)} ms   p90 ${p90(xs).toFixed(2).padStart(6)} ms   ` +
  `${(median(xs) / base).toFixed(2)}x plain   (${xs.length} samples)`;
console.log(row('plain list keystroke', results.plain));
console.log(row('catalog search keystroke', results.catalog));
console.log(row('heat map metric change', results.heatmap));
const ok = ['catalog', 'heatmap'].every((k) => median(results[k]) <= 2 * base && median(results[k]) < 16);
console.log(`goal (at most 2x the plain list and under 16 ms): ${ok ? 'met' : 'not met'}`);
