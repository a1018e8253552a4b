import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import App from '@/App';
import { afterFirstPaint } from '@/lib/afterPaint';
import { toast } from '@/lib/toast';
import { Root } from '@/Root';
import { TooltipProvider } from '@/components/ui/tooltip';
import { useCoursesStore } from '@/stores/courses';
import { useSettingsStore } from '@/stores/settings';
import { useUpdateStore } from '@/stores/update';
import { ThemeProvider } from '@/theme/ThemeProvider';
import { installHost, reject } from './backend';

const settings = {
  read_llm_config: { provider: 'deepseek', base_url: 'u', api_key: '', model: 'deepseek-chat' },
  read_free_browse_mode: false,
  read_catalog_base_url: '',
  read_skipped_app_version: '',
  read_debug_server_config: { enable: false, port: 9870 },
  'plugin:window|is_maximized': false,
  'plugin:window|is_always_on_top': false,
};

/** The start-up takes seconds on a busy machine. */
const STARTUP = { timeout: 10_000 };

const initial = {
  courses: useCoursesStore.getState(),
  settings: useSettingsStore.getState(),
  update: useUpdateStore.getState(),
};

beforeEach(() => {
  useCoursesStore.setState(initial.courses, true);
  useSettingsStore.setState(initial.settings, true);
  useUpdateStore.setState(initial.update, true);
});

const renderApp = () =>
  render(
    <ThemeProvider>
      <TooltipProvider>
        <App />
      </TooltipProvider>
    </ThemeProvider>,
  );

describe('application root', () => {
  it('loads the settings and then checks for an update once', async () => {
    const messages = installHost({
      ...settings,
      check_for_app_update: { hasUpdate: false, currentVersion: '0.1.3', latestVersion: '0.1.3', manifest: null },
    });
    renderApp();
    await vi.waitFor(() => expect(useUpdateStore.getState().result).not.toBeNull(), STARTUP);
    const cmds = messages.map((m) => m.cmd);
    expect(cmds.filter((c) => c === 'check_for_app_update')).toHaveLength(1);
    expect(cmds.indexOf('check_for_app_update')).toBeGreaterThan(cmds.indexOf('read_debug_server_config'));
    expect(useSettingsStore.getState().loaded).toBe(true);
  });

  it('still checks for an update when the settings cannot be read', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    installHost({
      ...settings,
      read_free_browse_mode: reject('config unreadable'),
      check_for_app_update: { hasUpdate: true, currentVersion: '0.1.3', latestVersion: '0.2.0', manifest: null },
    });
    renderApp();
    await vi.waitFor(() => expect(useUpdateStore.getState().result?.latestVersion).toBe('0.2.0'), STARTUP);
  });

  it('shows the loading text until the stage player is fetched, then the player', async () => {
    installHost({ ...settings, check_for_app_update: reject('offline') });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    renderApp();
    expect(screen.getByRole('heading', { name: '学习仪表盘' })).toBeTruthy();
    act(() => useCoursesStore.getState().selectStage({ id: 's1', title: '向量与矩阵', type: 'quiz', questions: [] }));
    expect(screen.getByText('正在加载课程阶段…')).toBeTruthy();
    // The player's module is transformed on first import, which takes a while on a busy machine.
    expect(await screen.findByRole('heading', { name: '向量与矩阵' }, { timeout: 10_000 })).toBeTruthy();
  });
});

describe('deferred parts', () => {
  describe('wait for the first frame', () => {
    let paintCallback: ((list: { getEntriesByName: (name: string) => unknown[] }) => void) | null;
    const withPaintTiming = () => {
      paintCallback = null;
      vi.stubGlobal(
        'PerformanceObserver',
        class {
          static supportedEntryTypes = ['paint'];
          constructor(callback: NonNullable<typeof paintCallback>) {
            paintCallback = callback;
          }
          observe() {}
          disconnect() {}
        },
      );
    };
    const paint = (name: string) => paintCallback?.({ getEntriesByName: (n) => (n === name ? [{ name }] : []) });
    const settled = (promise: Promise<void>) => {
      let done = false;
      void promise.then(() => (done = true));
      return () => done;
    };

    beforeEach(() => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame'] });
    });
    afterEach(() => {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    });

    it('until the first contentful paint has been presented', async () => {
      withPaintTiming();
      const done = settled(afterFirstPaint());
      paint('first-paint');
      await vi.advanceTimersByTimeAsync(500);
      expect(done()).toBe(false);
      paint('first-contentful-paint');
      await vi.advanceTimersByTimeAsync(0);
      expect(done()).toBe(true);
    });

    it('no longer than the limit, also when no frame is ever drawn', async () => {
      withPaintTiming();
      const done = settled(afterFirstPaint(1000));
      await vi.advanceTimersByTimeAsync(999);
      expect(done()).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(done()).toBe(true);
    });

    it('for two animation frames where paint timing is missing', async () => {
      vi.stubGlobal('PerformanceObserver', undefined);
      const done = settled(afterFirstPaint());
      await vi.advanceTimersToNextFrame();
      expect(done()).toBe(false);
      await vi.advanceTimersToNextFrame();
      expect(done()).toBe(true);
    });
  });

  it('passes start-up answers that arrive before the first frame on to their stores', async () => {
    const messages = installHost({
      ...settings,
      read_catalog_base_url: 'https://courses.example.org',
      'plugin:window|is_always_on_top': true,
      check_for_app_update: { hasUpdate: true, currentVersion: '0.1.3', latestVersion: '0.2.0', manifest: null },
    });
    render(<Root />);
    await vi.waitFor(() => expect(useUpdateStore.getState().result?.latestVersion).toBe('0.2.0'), STARTUP);
    expect(useSettingsStore.getState()).toMatchObject({ loaded: true, catalogBaseUrl: 'https://courses.example.org' });
    expect(await screen.findByRole('button', { name: '取消置顶' })).toBeTruthy();
    expect(messages.filter((m) => m.cmd === 'check_for_app_update')).toHaveLength(1);
  });

  it('shows a toast raised before the toaster has loaded once it has', async () => {
    installHost({ ...settings, check_for_app_update: reject('offline') });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    render(<Root />);
    expect(document.querySelector('[data-sonner-toaster]')).toBeNull();
    toast.error('课程导入失败');
    // The toaster's module is fetched first, which takes a while on a busy machine.
    expect(await screen.findByText('课程导入失败', undefined, { timeout: 10_000 })).toBeTruthy();
    expect(document.querySelector('[data-sonner-toaster]')).not.toBeNull();
  });
});
