import { fileURLToPath } from 'node:url';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from './browser.mjs';
import { serveDir } from './static-server.mjs';
import { openApp, screenshot } from './support';

let browser: Browser;
let server: { url: string; close: () => Promise<void> };

beforeAll(async () => {
  server = await serveDir(fileURLToPath(new URL('../dist', import.meta.url)));
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe('shell', () => {
  it('mounts', async () => {
    const { page, context } = await openApp(browser, server.url);
    await screenshot(page, 'smoke');
    await context.close();
  });
});
