import { readFileSync } from 'node:fs';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, expect } from 'vitest';
import { launchChromium } from './browser.mjs';
import { serveDir } from './static-server.mjs';

const FAKE_BACKEND = readFileSync(fileURLToPath(new URL('./fake-backend.js', import.meta.url)), 'utf8');

export const SCREENSHOT_DIR = fileURLToPath(new URL('../test-results/screenshots/', import.meta.url));

export interface Scenario {
  responses?: Record<string, unknown>;
  maximized?: boolean;
  alwaysOnTop?: boolean;
  /** Pending commands, course records and a scripted chat stream (see installDebugStores). */
  pending?: { command: string; payload: string | null }[];
  records?: Record<string, string>;
  chat?: { events: unknown[]; delayMs?: number };
}

export interface OpenOptions {
  scenario?: Scenario;
  /** Local-storage entries present before the page's scripts run (first load only). */
  storage?: Record<string, string>;
  colorScheme?: 'light' | 'dark';
  /** Extra script run before the page's own, after the fake back end. */
  initScript?: string;
  path?: string;
}

export interface OpenedPage {
  context: BrowserContext;
  page: Page;
  /** Uncaught errors and unhandled rejections seen by the page. */
  pageErrors: string[];
  consoleErrors: string[];
}

export async function openPage(browser: Browser, baseUrl: string, options: OpenOptions = {}): Promise<OpenedPage> {
  const context = await browser.newContext({
    viewport: { width: 1400, height: 918 },
    colorScheme: options.colorScheme ?? 'light',
  });
  const seed = JSON.stringify(options.storage ?? {});
  await context.addInitScript({
    content: `${FAKE_BACKEND}
installFakeBackend(${JSON.stringify(options.scenario ?? {})});
window.__unhandled = [];
window.addEventListener('unhandledrejection', (e) => window.__unhandled.push(String(e.reason)));
if (!sessionStorage.getItem('__seeded')) {
  sessionStorage.setItem('__seeded', '1');
  for (const [k, v] of Object.entries(${seed})) localStorage.setItem(k, v);
}
${options.initScript ?? ''}`,
  });
  // Generous: the tests also run on busy, small machines.
  context.setDefaultTimeout(45_000);
  const page = await context.newPage();
  const pageErrors: string[] = [];
  const consoleErrors: string[] = [];
  page.on('pageerror', (err) => pageErrors.push(err.message));
  page.on('console', (msg) => {
    if (msg.type() === 'error') consoleErrors.push(msg.text());
  });
  await page.goto(`${baseUrl}${options.path ?? '/'}`);
  return { context, page, pageErrors, consoleErrors };
}

/** The navigation rail (views have navigation columns of their own). */
export const rail = (page: Page) => page.locator('nav[data-rail]');

/** Opens the application and waits for its title bar. */
export async function openApp(browser: Browser, baseUrl: string, options: OpenOptions = {}): Promise<OpenedPage> {
  const opened = await openPage(browser, baseUrl, options);
  await rail(opened.page).waitFor();
  return opened;
}

/** Unhandled promise rejections the page has seen so far. */
export function unhandledRejections(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { __unhandled: string[] }).__unhandled);
}

export function fakeCalls(page: Page): Promise<{ cmd: string; args: Record<string, unknown> }[]> {
  return page.evaluate(() => (window as unknown as { __fake: { calls: never[] } }).__fake.calls);
}

/** Queues pending commands for the automation bridge's next poll. */
export const queueCommands = (page: Page, commands: [string, unknown][]) =>
  page.evaluate((list) => {
    const fake = (window as unknown as { __fake: { pending: { command: string; payload: string }[] } }).__fake;
    for (const [command, payload] of list) fake.pending.push({ command, payload: JSON.stringify(payload) });
  }, commands);

export async function screenshot(page: Page, name: string): Promise<void> {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  await page.screenshot({ path: `${SCREENSHOT_DIR}${name}.png` });
}

/** Serves a built folder and launches Chromium for the tests of one file; both are closed after them. */
export function servedBrowser(dir: string): { browser: Browser; url: string } {
  const env = {} as { browser: Browser; url: string };
  let server: { url: string; close: () => Promise<void> } | undefined;
  beforeAll(async () => {
    server = await serveDir(dir);
    env.url = server.url;
    env.browser = await launchChromium();
  });
  afterAll(async () => {
    await env.browser?.close();
    await server?.close();
  });
  return env;
}

/** Checks that the page raised no error and left no rejection unhandled, then closes it. */
export async function closeChecked(opened: OpenedPage): Promise<void> {
  try {
    expect(opened.pageErrors).toEqual([]);
    expect(await unhandledRejections(opened.page)).toEqual([]);
  } finally {
    await opened.context.close();
  }
}

/**
 * Serves the built application and starts Chromium for the tests of one file. `withApp` opens the application,
 * runs the body, and checks that the page raised no error along the way.
 */
export function appUnderTest() {
  const env = servedBrowser(fileURLToPath(new URL('../dist', import.meta.url)));
  const open = (options: OpenOptions = {}) => openApp(env.browser, env.url, options);
  return {
    browser: () => env.browser,
    url: () => env.url,
    open,
    async withApp(options: OpenOptions, body: (page: Page) => Promise<void>): Promise<void> {
      const opened = await open(options);
      let passed = false;
      try {
        await body(opened.page);
        passed = true;
      } finally {
        if (passed) await closeChecked(opened);
        else await opened.context.close();
      }
    },
  };
}
