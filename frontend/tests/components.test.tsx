import { act, fireEvent, render, screen } from '@testing-library/react';
import { toast } from 'sonner';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ErrorBoundary } from '@/components/ErrorBoundary';
import { NavRail } from '@/components/NavRail';
import { TitleBar } from '@/components/TitleBar';
import { buttonVariants } from '@/components/ui/button';
import { HANDLE_CLASSES, PANEL_GROUP_CLASSES } from '@/components/ui/resizable';
import { TOOLTIP_CONTENT_CLASSES, TooltipProvider } from '@/components/ui/tooltip';
import { STORAGE_KEYS } from '@/lib/storage';
import { connectToaster, notify } from '@/lib/toast';
import { cn } from '@/lib/utils';
import { useCoursesStore, type Course } from '@/stores/courses';
import { useViewStore } from '@/stores/view';
import { ThemeProvider, useTheme } from '@/theme/ThemeProvider';
import { installHost } from './backend';

vi.mock('sonner', () => ({
  toast: Object.assign(vi.fn(), {
    success: vi.fn(),
    error: vi.fn(),
    info: vi.fn(),
    warning: vi.fn(),
    loading: vi.fn(),
  }),
}));

// The toaster's module does this in the application.
connectToaster(toast);

describe('toast wrapper', () => {
  type Action = { label: string; onClick: () => void };
  const actionOf = (fn: unknown) =>
    ((vi.mocked(fn as (...a: unknown[]) => void).mock.calls[0] as unknown[])[1] as { action?: Action }).action;

  it.each([
    ['success', 'saved', {}, true],
    ['error', 'failed', {}, true],
    ['info', 'note', { hideCopy: true }, false],
    ['warning', 'careful', { action: { label: '重试', onClick: () => {} } }, false],
    ['loading', { jsx: true }, {}, false],
    ['error', { jsx: true }, { copyValue: 'details' }, true],
  ] as const)('%s of %j with %j offers "复制": %s', (kind, text, options, copyOffered) => {
    notify[kind](text as never, options as never);
    const action = actionOf(toast[kind]);
    if (copyOffered) expect(action?.label).toBe('复制');
    else expect(action?.label).not.toBe('复制');
  });

  it('holds calls made before the toaster loads and hands them over in order, with their ids known at once', async () => {
    vi.resetModules();
    const early = await import('@/lib/toast');
    const first = early.notify.error('Course not found: c1');
    const second = early.toast.info('已保存', { id: 'saved' });
    expect(early.toast.dismiss(first)).toBe(first);
    early.toast.message('plain');
    expect(second).toBe('saved');

    const order: string[] = [];
    const record = (name: string) => vi.fn(() => order.push(name));
    const sonner = Object.assign(record('message'), {
      success: record('success'),
      error: record('error'),
      info: record('info'),
      warning: record('warning'),
      loading: record('loading'),
      dismiss: record('dismiss'),
    });
    early.connectToaster(sonner as never);
    expect(order).toEqual(['error', 'info', 'dismiss', 'message']);
    expect(sonner.error).toHaveBeenCalledWith(
      'Course not found: c1',
      expect.objectContaining({ id: first, action: expect.objectContaining({ label: '复制' }) }),
    );
    expect(sonner.info).toHaveBeenCalledWith('已保存', expect.objectContaining({ id: 'saved' }));
    expect(sonner.dismiss).toHaveBeenCalledWith(first);

    early.toast.warning('later');
    expect(order).toEqual(['error', 'info', 'dismiss', 'message', 'warning']);
    expect(toast.warning).not.toHaveBeenCalled();
  });

  it('message goes through the plain toast call', () => {
    notify.message('plain');
    expect(actionOf(toast)?.label).toBe('复制');
  });

  it.each([
    ['the text', 'Course not found: c1', {}, 'Course not found: c1'],
    ['copyValue', 'Import failed', { copyValue: 'stack trace' }, 'stack trace'],
  ])('"复制" copies %s, then confirms for 1200 ms', async (_what, text, options, copied) => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    notify.error(text, options);
    actionOf(toast.error)!.onClick();
    await vi.waitFor(() =>
      expect(toast.success).toHaveBeenCalledWith('已复制到剪贴板', expect.objectContaining({ duration: 1200 })),
    );
    expect(writeText).toHaveBeenCalledWith(copied);
  });

  it('a refused clipboard shows no confirmation and leaves no rejected promise', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    Object.defineProperty(navigator, 'clipboard', {
      value: { writeText: vi.fn().mockRejectedValue(new Error('denied')) },
      configurable: true,
    });
    notify.info('x');
    actionOf(toast.info)!.onClick();
    await vi.waitFor(() => expect(warn).toHaveBeenCalled());
    expect(toast.success).not.toHaveBeenCalled();
  });
});

describe('render-error page', () => {
  it('replaces the application and logs the error', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const Broken = () => {
      throw new Error('course record has no modules');
    };
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    const heading = screen.getByRole('heading', { name: 'Application Error' });
    expect(heading.style.color).toBe('rgb(220, 38, 38)');
    expect(heading.style.fontSize).toBe('20px');
    expect(screen.getByText(/Error: course record has no modules/)).toBeTruthy();
    expect(screen.getByText('Please refresh the page to retry, or check the console for more details.')).toBeTruthy();
    expect(error).toHaveBeenCalledWith('[ErrorBoundary] render error:', expect.any(Error));
  });
});

describe('theme provider', () => {
  function Probe() {
    const { theme, setTheme } = useTheme();
    return (
      <button type="button" onClick={() => setTheme('dark')}>
        {theme}
      </button>
    );
  }

  beforeEach(() => {
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => {
      cb(0);
      return 0;
    });
  });

  it('applies the stored theme, stores a chosen one and toggles with "d"', () => {
    localStorage.setItem(STORAGE_KEYS.theme, 'light');
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    const root = document.documentElement;
    expect(root.className).toBe('light');
    fireEvent.click(screen.getByRole('button'));
    expect(root.className).toBe('dark');
    expect(localStorage.getItem(STORAGE_KEYS.theme)).toBe('dark');
    fireEvent.keyDown(window, { key: 'd' });
    expect(root.className).toBe('light');
    expect(localStorage.getItem(STORAGE_KEYS.theme)).toBe('light');
    // The transition blocker is gone after the switch.
    expect(document.head.querySelectorAll('style').length).toBe(0);
  });

  it('follows the theme another document stores, and the default for an invalid value', () => {
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: STORAGE_KEYS.theme, newValue: 'dark' }));
    });
    expect(screen.getByRole('button').textContent).toBe('dark');
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: STORAGE_KEYS.theme, newValue: 'blue' }));
    });
    expect(screen.getByRole('button').textContent).toBe('system');
  });
});

describe('title bar', () => {
  const renderBar = () =>
    render(
      <TooltipProvider>
        <TitleBar rightPanelVisible onToggleRightPanel={() => {}} />
      </TooltipProvider>,
    );

  beforeEach(() => {
    useCoursesStore.setState({ currentCourse: null });
  });

  it('shows the current course title and drops it when the course is left', async () => {
    installHost({ 'plugin:window|is_maximized': false, 'plugin:window|is_always_on_top': false });
    renderBar();
    expect(screen.queryByTestId('course-title')).toBeNull();
    act(() => useCoursesStore.setState({ currentCourse: { id: 'c1', title: '线性代数入门' } as Course }));
    expect(screen.getByTestId('course-title').textContent).toBe('线性代数入门');
    act(() => useCoursesStore.setState({ currentCourse: null }));
    expect(screen.queryByTestId('course-title')).toBeNull();
  });

  it('marks maximised and pinned windows, re-reads on resize, and pins to the opposite state', async () => {
    let maximized = false;
    const messages = installHost({
      'plugin:window|is_maximized': () => maximized,
      'plugin:window|is_always_on_top': true,
      'plugin:window|set_always_on_top': null,
    });
    renderBar();
    expect(await screen.findByRole('button', { name: '取消置顶' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '最大化' })).toBeTruthy();

    maximized = true;
    act(() => {
      window.dispatchEvent(new Event('resize'));
    });
    expect(await screen.findByRole('button', { name: '还原' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '取消置顶' }));
    expect(await screen.findByRole('button', { name: '置顶窗口' })).toBeTruthy();
    expect(messages).toContainEqual({ cmd: 'plugin:window|set_always_on_top', args: { value: false } });
  });

  it('leaves the marks off when the window state cannot be read', async () => {
    const messages = installHost({});
    renderBar();
    await act(async () => {});
    expect(messages.map((m) => m.cmd)).toEqual(['plugin:window|is_maximized', 'plugin:window|is_always_on_top']);
    expect(screen.getByRole('button', { name: '置顶窗口' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '最大化' })).toBeTruthy();
  });
});

describe('shell button classes, merged ahead of time', () => {
  // What a ghost Button given the component's own classes renders.
  const ghostButton = (...own: Parameters<typeof cn>) => cn(buttonVariants({ variant: 'ghost' }), cn(...own));
  const RAIL = 'relative size-12 rounded-none text-muted-foreground [&_svg]:size-5';
  const RAIL_ACTIVE =
    'bg-muted text-foreground hover:bg-muted hover:text-foreground before:absolute before:inset-y-0 before:left-0 before:w-0.5 before:bg-primary';
  const WINDOW = 'h-full w-11 rounded-none [&_svg]:size-3.5';

  const classOf = (name: string) => screen.getByRole('button', { name }).getAttribute('class');

  it('rail buttons match a ghost button with the rail classes, the active one with its marks', () => {
    useViewStore.setState({ view: 'catalog' });
    render(
      <ThemeProvider>
        <TooltipProvider>
          <NavRail />
        </TooltipProvider>
      </ThemeProvider>,
    );
    expect(classOf('课程目录')).toBe(ghostButton(RAIL, RAIL_ACTIVE));
    for (const name of ['学习', '运行环境', '课程制作', '切换到暗色（快捷键 d）', '设置']) {
      expect(classOf(name)).toBe(ghostButton(RAIL));
    }
    const button = screen.getByRole('button', { name: '设置' });
    expect([button.getAttribute('data-slot'), button.getAttribute('type')]).toEqual(['button', 'button']);
  });

  it('title-bar buttons match a ghost button with the window classes, pinned and close variants included', async () => {
    installHost({ 'plugin:window|is_maximized': false, 'plugin:window|is_always_on_top': true });
    render(
      <TooltipProvider>
        <TitleBar rightPanelVisible onToggleRightPanel={() => {}} />
      </TooltipProvider>,
    );
    await screen.findByRole('button', { name: '取消置顶' });
    expect(classOf('取消置顶')).toBe(ghostButton(WINDOW, 'bg-accent text-primary'));
    expect(classOf('关闭')).toBe(ghostButton(WINDOW, 'hover:bg-red-600 hover:text-white'));
    for (const name of ['隐藏侧边栏', '最小化', '最大化']) expect(classOf(name)).toBe(ghostButton(WINDOW));
  });

  it('the panel group, handle and tooltip classes need no merging', () => {
    for (const classes of [PANEL_GROUP_CLASSES, HANDLE_CLASSES, TOOLTIP_CONTENT_CLASSES]) expect(cn(classes)).toBe(classes);
  });
});
