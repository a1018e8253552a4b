import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { settledRingContrast, withColourTools } from './contrast';
import { appUnderTest, fakeCalls, openPage, rail, screenshot, unhandledRejections } from './support';

const KEYS = {
  view: 'calivorn-self-teaching:app-view:v1',
  theme: 'calivorn-self-teaching:theme',
  layout: 'calivorn-self-teaching:layout:v1',
};

const VIEWS = [
  { view: 'learn', label: '学习', heading: '学习仪表盘' },
  { view: 'catalog', label: '课程目录', heading: '课程目录' },
  { view: 'venv', label: '运行环境', heading: '运行环境与工具' },
  { view: 'authoring', label: '课程制作', heading: '课程制作' },
  { view: 'settings', label: '设置', heading: '设置' },
];

const app = appUnderTest();
const withApp = app.withApp;

const heading = (page: Page) => page.locator('main h1');
const storage = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);
const railButton = (page: Page, label: string) => rail(page).getByRole('button', { name: label, exact: true });
const commands = async (page: Page) => (await fakeCalls(page)).map((c) => c.cmd);

describe('shell', () => {
  it('mounts with its title bar, navigation rail and the learn view, and loads the settings', async () => {
    await withApp({}, async (page) => {
      expect(await page.title()).toBe('Quorvel');
      expect(await page.locator('html').getAttribute('lang')).toBe('en');
      expect(await page.locator('link[rel="icon"]').getAttribute('href')).toBe('/quorvel-logo.svg');
      const bar = page.locator('header[data-drag-region]');
      expect((await bar.boundingBox())?.height).toBe(32);
      expect(await bar.getByText('Quorvel', { exact: true }).isVisible()).toBe(true);
      expect(await bar.locator('img[src="/quorvel-logo.svg"]').isVisible()).toBe(true);
      const buttons = await bar.getByRole('button').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
      expect(buttons).toEqual(['隐藏侧边栏', '置顶窗口', '最小化', '最大化', '关闭']);

      const railLabels = await rail(page).getByRole('button').evaluateAll((els) =>
        els.map((e) => e.getAttribute('aria-label')),
      );
      expect(railLabels).toEqual(['学习', '课程目录', '运行环境', '课程制作', '切换到暗色（快捷键 d）', '设置']);
      expect((await rail(page).boundingBox())?.width).toBe(48);
      expect(await heading(page).textContent()).toBe('学习仪表盘');
      expect(await railButton(page, '学习').getAttribute('aria-current')).toBe('page');

      await expect.poll(() => commands(page)).toContain('check_for_app_update');
      const startup = await commands(page);
      for (const cmd of [
        'read_llm_config',
        'read_free_browse_mode',
        'read_catalog_base_url',
        'read_skipped_app_version',
        'read_debug_server_config',
      ]) {
        expect(startup).toContain(cmd);
      }
      expect(startup.filter((c) => c === 'check_for_app_update')).toHaveLength(1);
    });
  });

  it('preloads the logo and the Latin interface font, which the page then uses without fetching them again', async () => {
    await withApp({}, async (page) => {
      await expect
        .poll(() => page.evaluate(() => [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family)))
        .toContain('Inter Variable');
      expect(await page.locator('header img').evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(
        true,
      );
      const fetched = await page.evaluate(() =>
        performance
          .getEntriesByType('resource')
          .map((e) => [new URL(e.name).pathname, (e as PerformanceResourceTiming).initiatorType])
          // "other" is the window icon's fetch.
          .filter(([path, initiator]) => initiator !== 'other' && (path.endsWith('.svg') || path.endsWith('.woff2'))),
      );
      expect(fetched).toHaveLength(2);
      expect(fetched).toContainEqual(['/quorvel-logo.svg', 'link']);
      expect(fetched).toContainEqual([expect.stringMatching(/^\/assets\/inter-latin-wght-normal-[^/]+\.woff2$/), 'link']);
    });
  });

  it('gives the rail and title-bar buttons their tooltips once the first view is up', async () => {
    await withApp({}, async (page) => {
      // A tooltip opens on a pointer move over its element and closes on moves outside it.
      const hoverAway = async () => {
        await page.mouse.move(700, 500);
        await page.mouse.move(710, 510);
      };
      await railButton(page, '课程目录').hover();
      await page.getByRole('tooltip', { name: '课程目录' }).waitFor();
      await hoverAway();
      await page.getByRole('tooltip').waitFor({ state: 'detached' });
      await page.getByRole('button', { name: '最小化' }).hover();
      await page.getByRole('tooltip', { name: '最小化' }).waitFor();
      await hoverAway();
      await railButton(page, '课程目录').click();
      await heading(page).getByText('课程目录', { exact: true }).waitFor();
    });
  });

  it('navigates between the five views, shown in both themes', async () => {
    for (const theme of ['light', 'dark']) {
      await withApp({ storage: { [KEYS.theme]: theme } }, async (page) => {
        for (const { view, label, heading: text } of VIEWS) {
          await railButton(page, label).click();
          await heading(page).getByText(text, { exact: true }).waitFor();
          expect(await railButton(page, label).getAttribute('aria-current')).toBe('page');
          const others = VIEWS.filter((v) => v.view !== view).map((v) => railButton(page, v.label));
          for (const other of others) expect(await other.getAttribute('aria-current')).toBeNull();
          await page.mouse.move(700, 500);
          await screenshot(page, `view-${view}-${theme}`);
        }
      });
    }
  });

  it('returns from settings to the view they were opened from and remembers only rail choices', async () => {
    await withApp({}, async (page) => {
      await railButton(page, '课程目录').click();
      await railButton(page, '设置').click();
      await heading(page).getByText('设置').waitFor();
      expect(await storage(page, KEYS.view)).toBe('catalog');

      await page.reload();
      await heading(page).getByText('课程目录').waitFor();

      await railButton(page, '设置').click();
      await page.getByRole('button', { name: '返回' }).click();
      await heading(page).getByText('课程目录').waitFor();
    });
  });

  it('starts in settings when that is stored, and "返回" leads to the learn view', async () => {
    await withApp({ storage: { [KEYS.view]: 'settings' } }, async (page) => {
      await heading(page).getByText('设置').waitFor();
      await page.getByRole('button', { name: '返回' }).click();
      await heading(page).getByText('学习仪表盘').waitFor();
    });
  });

  it('starts in the learn view when the stored view is unknown', async () => {
    await withApp({ storage: { [KEYS.view]: 'dashboard' } }, async (page) => {
      expect(await heading(page).textContent()).toBe('学习仪表盘');
    });
  });
});

describe('right panel', () => {
  /** Width of the right panel in percent of the panel group. */
  async function rightWidth(page: Page): Promise<number | null> {
    const right = await page.locator('[data-panel-id="right-sidebar"]').boundingBox();
    const group = await page.locator('[data-panel-group]').boundingBox();
    return right && group ? (right.width / group.width) * 100 : null;
  }

  async function dragHandleTo(page: Page, x: number) {
    const handle = await page.locator('[data-panel-resize-handle-id]').boundingBox();
    await page.mouse.move(handle!.x + handle!.width / 2, handle!.y + 200);
    await page.mouse.down();
    await page.mouse.move(x, handle!.y + 200, { steps: 8 });
    await page.mouse.up();
  }

  it('keeps the width in local storage within its bounds and restores it after a reload', async () => {
    await withApp({}, async (page) => {
      expect(await rightWidth(page)).toBeCloseTo(25, 0);
      const group = (await page.locator('[data-panel-group]').boundingBox())!;

      await dragHandleTo(page, group.x + group.width * 0.65);
      const stored = JSON.parse((await storage(page, KEYS.layout))!);
      expect(stored.right).toBeGreaterThan(33);
      expect(stored.right).toBeLessThan(37);

      await dragHandleTo(page, group.x + 10);
      expect(JSON.parse((await storage(page, KEYS.layout))!).right).toBeCloseTo(45, 5);
      await dragHandleTo(page, group.x + group.width - 5);
      expect(JSON.parse((await storage(page, KEYS.layout))!).right).toBeCloseTo(15, 5);

      await dragHandleTo(page, group.x + group.width * 0.7);
      const kept = JSON.parse((await storage(page, KEYS.layout))!).right;
      await page.reload();
      await rail(page).waitFor();
      expect(await rightWidth(page)).toBeCloseTo(kept, 0);
    });
  });

  it('ignores a stored width outside 10 to 45', async () => {
    await withApp({ storage: { [KEYS.layout]: '{"right":50}' } }, async (page) => {
      expect(await rightWidth(page)).toBeCloseTo(25, 0);
    });
  });

  it('reopens at 25 after it was hidden', async () => {
    await withApp({ storage: { [KEYS.layout]: '{"right":40}' } }, async (page) => {
      expect(await rightWidth(page)).toBeCloseTo(40, 0);
      await page.getByRole('button', { name: '隐藏侧边栏' }).click();
      expect(await page.locator('[data-panel-id="right-sidebar"]').count()).toBe(0);
      expect(JSON.parse((await storage(page, KEYS.layout))!)).toEqual({ right: 25 });
      await page.getByRole('button', { name: '显示侧边栏' }).click();
      expect(await rightWidth(page)).toBeCloseTo(25, 0);
    });
  });
});

describe('keyboard access', () => {
  it('names the right panel\'s resize handle', async () => {
    await withApp({}, async (page) => {
      const handle = page.getByRole('separator', { name: '调整侧边栏宽度' });
      expect(await handle.count()).toBe(1);
      expect(await handle.getAttribute('tabindex')).toBe('0');
    });
  });

  it.each(['light', 'dark'] as const)('draws focus rings at 3:1 or more against their background in the %s theme', async (theme) => {
    await withApp({ storage: { [KEYS.theme]: theme, [KEYS.view]: 'settings' } }, async (page) => {
      await withColourTools(page);
      // Keyboard use first, so that focusing from script shows the ring as keyboard focus does: once the
      // view is up, and until the key has really moved the focus.
      await railButton(page, '学习').waitFor();
      await page.keyboard.press('Tab');
      await page.waitForFunction(() => document.activeElement !== document.body);
      const targets = [
        railButton(page, '学习'),
        railButton(page, '设置'),
        page.getByRole('button', { name: '隐藏侧边栏' }),
        page.locator('main').getByRole('button', { name: '返回' }),
        page.getByRole('separator', { name: '调整侧边栏宽度' }),
      ];
      for (const target of targets) {
        await target.focus();
        const ratio = await settledRingContrast(target);
        expect(ratio, await target.evaluate((e) => e.outerHTML.slice(0, 80))).not.toBeNull();
        expect(ratio!).toBeGreaterThanOrEqual(3);
      }
      await screenshot(page, `focus-ring-${theme}`);
    });
  });
});

describe('theme', () => {
  const isDark = (page: Page) => page.evaluate(() => document.documentElement.classList.contains('dark'));

  it('toggles from the rail, persists, and follows "d" outside text fields only', async () => {
    await withApp({}, async (page) => {
      expect(await isDark(page)).toBe(false);
      await railButton(page, '切换到暗色（快捷键 d）').click();
      expect(await isDark(page)).toBe(true);
      expect(await storage(page, KEYS.theme)).toBe('dark');
      await railButton(page, '切换到亮色（快捷键 d）').waitFor();
      const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      expect(background).toMatch(/oklch\(0\.145 0 0\)|oklch\(14\.5% 0 0\)/);

      await page.reload();
      await rail(page).waitFor();
      expect(await isDark(page)).toBe(true);

      await page.locator('main').click();
      await page.keyboard.press('d');
      expect(await isDark(page)).toBe(false);
      expect(await storage(page, KEYS.theme)).toBe('light');

      await page.evaluate(() => {
        const input = document.createElement('input');
        input.id = 'probe-input';
        document.querySelector('main')!.append(input);
      });
      await page.locator('#probe-input').fill('');
      await page.locator('#probe-input').press('d');
      expect(await page.locator('#probe-input').inputValue()).toBe('d');
      expect(await isDark(page)).toBe(false);
      expect(await storage(page, KEYS.theme)).toBe('light');
    });
  });

  it('follows a dark system scheme, and "d" then stores "light"', async () => {
    await withApp({ colorScheme: 'dark' }, async (page) => {
      expect(await isDark(page)).toBe(true);
      expect(await storage(page, KEYS.theme)).toBeNull();
      await page.locator('main').click();
      await page.keyboard.press('d');
      expect(await storage(page, KEYS.theme)).toBe('light');
      expect(await isDark(page)).toBe(false);
    });
  });
});

describe('window', () => {
  it('moves, minimises, maximises and pins through the title bar', async () => {
    await withApp({}, async (page) => {
      const bar = page.locator('header[data-drag-region]');
      const box = (await bar.boundingBox())!;
      await page.mouse.move(box.x + 400, box.y + 16);
      await page.mouse.down();
      await page.mouse.up();
      await page.getByRole('button', { name: '最小化' }).click();
      await page.getByRole('button', { name: '最大化' }).click();
      await page.setViewportSize({ width: 1440, height: 900 });
      await page.getByRole('button', { name: '还原' }).waitFor();
      await page.getByRole('button', { name: '置顶窗口' }).click();
      await page.getByRole('button', { name: '取消置顶' }).waitFor();

      const sent = await fakeCalls(page);
      const actions = sent.filter((c) => !c.cmd.includes('|is_') && c.cmd.startsWith('plugin:'));
      expect(actions).toEqual([
        { cmd: 'plugin:window|start_dragging', args: {} },
        { cmd: 'plugin:window|minimize', args: {} },
        { cmd: 'plugin:window|toggle_maximize', args: {} },
        { cmd: 'plugin:window|set_always_on_top', args: { value: true } },
      ]);
    });
  });

  it('reads the maximised and pinned states at start', async () => {
    await withApp({ scenario: { maximized: true, alwaysOnTop: true } }, async (page) => {
      await page.getByRole('button', { name: '还原' }).waitFor();
      await page.getByRole('button', { name: '取消置顶' }).waitFor();
    });
  });

  it('closes through "close-requested" when "关闭" is pressed', async () => {
    await withApp({}, async (page) => {
      await page.getByRole('button', { name: '关闭' }).click();
      await expect.poll(() => page.evaluate(() => (window as never as { __fake: { state: { destroyed: boolean } } }).__fake.state.destroyed)).toBe(true);
      expect((await commands(page)).filter((c) => c.startsWith('plugin:window|') && !c.includes('|is_'))).toEqual([
        'plugin:window|close',
        'plugin:window|destroy',
      ]);
    });
  });

  it('can still be closed when the application fails to mount', async () => {
    // The mount point is taken away before the application script runs.
    const opened = await openPage(app.browser(), app.url(), {
      initScript: `new MutationObserver(() => document.getElementById('root')?.remove())
        .observe(document, { childList: true, subtree: true });`,
    });
    try {
      await expect.poll(() => opened.pageErrors.length).toBeGreaterThan(0);
      expect(await opened.page.locator('nav').count()).toBe(0);
      await opened.page.evaluate(() => (window as never as { __fake: { emit: (e: string) => void } }).__fake.emit('close-requested'));
      await expect
        .poll(() => opened.page.evaluate(() => (window as never as { __fake: { state: { destroyed: boolean } } }).__fake.state.destroyed))
        .toBe(true);
    } finally {
      await opened.context.close();
    }
  });
});

describe('failing commands', () => {
  it('keeps the shell working when the start-up commands fail, with no unhandled rejection', async () => {
    const opened = await app.open({
      scenario: {
        responses: {
          read_llm_config: { __error: 'Failed to read config: permission denied' },
          check_for_app_update: { __error: 'network unreachable' },
        },
      },
    });
    try {
      const { page } = opened;
      await expect.poll(() => commands(page)).toContain('check_for_app_update');
      await railButton(page, '课程目录').click();
      await heading(page).getByText('课程目录').waitFor();
      expect(opened.pageErrors).toEqual([]);
      expect(await unhandledRejections(page)).toEqual([]);
      expect(opened.consoleErrors.join('\n')).toContain('Failed to read config: permission denied');
    } finally {
      await opened.context.close();
    }
  });
});
