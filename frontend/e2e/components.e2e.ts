import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from './browser.mjs';
import { serveDir } from './static-server.mjs';
import { tokenContrasts, withColourTools } from './contrast';
import { openPage, screenshot, unhandledRejections, type OpenedPage } from './support';

// The component test page built by the global setup.
const HARNESS = fileURLToPath(new URL('../test-results/harness-dist', import.meta.url));

let browser: Browser;
let server: { url: string; close: () => Promise<void> };

beforeAll(async () => {
  server = await serveDir(HARNESS);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function openHarness(theme: 'light' | 'dark' = 'light'): Promise<OpenedPage> {
  const opened = await openPage(browser, server.url, { storage: { 'calivorn-self-teaching:theme': theme } });
  await opened.page.locator('[data-markdown] table').waitFor();
  return opened;
}

async function closeChecked(opened: OpenedPage) {
  try {
    expect(opened.pageErrors).toEqual([]);
    expect(await unhandledRejections(opened.page)).toEqual([]);
  } finally {
    await opened.context.close();
  }
}

describe('Markdown view', () => {
  it('renders tables, mathematics, hard line breaks, highlighted code and outside links', async () => {
    const opened = await openHarness();
    const md = opened.page.locator('[data-markdown]');
    try {
      expect(await md.locator('table th').allTextContents()).toEqual(['命令', '说明']);
      expect(await md.locator('table td code').first().textContent()).toBe('quorvel lint');

      expect(await md.locator('p .katex').count()).toBe(1);
      expect(await md.locator('.katex-display').count()).toBe(1);
      expect(await md.locator('.katex-display annotation').textContent()).toContain('\\frac{1}{3}');
      const mathFont = await md.locator('.katex-display .mord').first().evaluate((e) => getComputedStyle(e).fontFamily);
      expect(mathFont).toContain('KaTeX');

      const paragraph = md.locator('p', { hasText: '质能方程' });
      expect(await paragraph.locator('br').count()).toBe(1);

      const python = md.locator('pre code.language-python').first();
      expect(await python.locator('.hljs-keyword').first().textContent()).toBe('def');
      expect(await python.evaluate((e) => getComputedStyle(e).backgroundColor)).toBe('rgba(0, 0, 0, 0)');
      // GitHub's light scheme colours keywords red.
      expect(await python.locator('.hljs-keyword').first().evaluate((e) => getComputedStyle(e).color)).toBe(
        'rgb(215, 58, 73)',
      );
      const plain = md.locator('pre code').nth(1);
      expect(await plain.textContent()).toContain('def not_highlighted');
      expect(await plain.locator('span').count()).toBe(0);

      const link = md.getByRole('link', { name: '文档' });
      expect(await link.getAttribute('href')).toBe('https://example.org/docs');
      expect(await link.getAttribute('target')).toBe('_blank');
      expect(await link.getAttribute('rel')).toBe('noreferrer');
    } finally {
      await closeChecked(opened);
    }
  });

  it('has the compact typography, and the class its caller adds wins over it', async () => {
    const opened = await openHarness();
    const md = opened.page.locator('[data-markdown]');
    try {
      // The harness passes max-w-3xl (48rem), which beats the typography's 65ch.
      expect(await md.evaluate((e) => [getComputedStyle(e).maxWidth, getComputedStyle(e).fontSize])).toEqual([
        '768px',
        '14px',
      ]);
      const [heading, body] = await md.evaluate((e) => [
        getComputedStyle(e.querySelector('h2')!).color,
        getComputedStyle(document.body).color,
      ]);
      expect(heading).toBe(body);
      expect(await md.locator('td code').first().evaluate((e) => getComputedStyle(e, '::before').content)).toBe('none');
    } finally {
      await closeChecked(opened);
    }
  });

  it('is fetched as its own chunk', async () => {
    const opened = await openPage(browser, server.url);
    const scripts: string[] = [];
    opened.page.on('request', (r) => scripts.push(new URL(r.url()).pathname));
    try {
      await opened.page.reload();
      await opened.page.locator('[data-markdown] table').waitFor();
      expect(scripts.some((p) => /\/assets\/MarkdownView-[^/]+\.js$/.test(p))).toBe(true);
    } finally {
      await closeChecked(opened);
    }
  });

  it.each(['light', 'dark'] as const)('draws every highlighted token at 4.5:1 or more in the %s theme', async (theme) => {
    const opened = await openHarness(theme);
    const md = opened.page.locator('[data-markdown]');
    try {
      await withColourTools(opened.page);
      const rows = await tokenContrasts(md);
      // The sample covers the token kinds of several languages, diffs and Markdown included.
      const kinds = new Set(rows.flatMap((r) => r.cls.split(/\s+/)).filter((c) => c.startsWith('hljs-')));
      for (const kind of ['keyword', 'string', 'number', 'comment', 'built_in', 'title', 'meta', 'literal', 'section',
        'bullet', 'addition', 'deletion', 'name', 'attr', 'regexp', 'selector-tag', 'subst', 'emphasis', 'strong']) {
        expect(kinds, kind).toContain(`hljs-${kind}`);
      }
      expect(rows.filter((r) => r.ratio < 4.5)).toEqual([]);
      await md.locator('pre').nth(2).scrollIntoViewIfNeeded();
      await screenshot(opened.page, `markdown-code-${theme}`);
    } finally {
      await closeChecked(opened);
    }
  });

  it.each(['light', 'dark'] as const)('is drawn in the %s theme', async (theme) => {
    const opened = await openHarness(theme);
    try {
      await screenshot(opened.page, `markdown-${theme}`);
    } finally {
      await closeChecked(opened);
    }
  });
});

describe('toasts', () => {
  const toast = (page: Page, text: string) => page.locator('[data-sonner-toast]', { hasText: text });

  it('appear at the bottom left with a copy action that confirms the copy', async () => {
    const opened = await openHarness();
    const { page, context } = opened;
    try {
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url });
      await page.getByRole('button', { name: 'error', exact: true }).click();
      const error = toast(page, 'Course not found: c9');
      await error.waitFor();
      const box = (await error.boundingBox())!;
      const viewport = page.viewportSize()!;
      expect(box.x).toBeLessThan(viewport.width / 3);
      expect(box.y + box.height).toBeGreaterThan(viewport.height - 120);

      await error.getByRole('button', { name: '复制' }).click();
      await toast(page, '已复制到剪贴板').waitFor();
      expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('Course not found: c9');
      await screenshot(page, 'toasts-light');
    } finally {
      await closeChecked(opened);
    }
  });

  it('close through their status icon; their own close button is invisible and takes no clicks', async () => {
    const opened = await openHarness('dark');
    const { page } = opened;
    try {
      await page.getByRole('button', { name: 'info', exact: true }).click();
      const info = toast(page, '无复制');
      await info.waitFor();
      expect(await info.getByRole('button', { name: '复制' }).count()).toBe(0);

      const close = info.locator('[data-close-button]');
      expect(await close.count()).toBe(1);
      expect(await close.evaluate((e) => [getComputedStyle(e).opacity, getComputedStyle(e).pointerEvents])).toEqual([
        '0',
        'none',
      ]);

      const icon = info.locator('[data-toast-status]');
      expect(await icon.getAttribute('title')).toBe('点击关闭');
      await screenshot(page, 'toasts-dark');
      await icon.click();
      await info.waitFor({ state: 'detached' });

      await page.getByRole('button', { name: 'loading', exact: true }).click();
      const loading = toast(page, '正在下载…');
      await loading.waitFor();
      // A loading toast has no working close button of its own; its spinner still closes it.
      expect(await loading.locator('[data-toast-status] svg.animate-spin').count()).toBe(1);
      await loading.locator('[data-toast-status]').click();
      await loading.waitFor({ state: 'detached' });
    } finally {
      await closeChecked(opened);
    }
  });
});
