import { Copy, Minus, PanelRight, PanelRightClose, Pin, Square, X } from 'lucide-react';
import { useEffect, useState, type MouseEvent, type ReactNode } from 'react';
import { appWindow } from '@/bridge';
import { Button } from '@/components/ui/button';
import { Tooltip } from '@/components/ui/tooltip';
import { cn } from '@/lib/utils';
import { useCoursesStore } from '@/stores/courses';

function logFailure(action: string) {
  return (reason: unknown) => console.error(`[window] ${action} failed:`, reason);
}

export function TitleBar({
  rightPanelVisible,
  onToggleRightPanel,
}: {
  rightPanelVisible: boolean;
  onToggleRightPanel: () => void;
}) {
  const title = useCoursesStore((s) => s.currentCourse?.title ?? '');
  const [maximized, setMaximized] = useState(false);
  const [pinned, setPinned] = useState(false);

  useEffect(() => {
    let alive = true;
    const readMaximized = () => {
      appWindow.isMaximized().then(
        (value) => alive && setMaximized(Boolean(value)),
        () => {},
      );
    };
    readMaximized();
    appWindow.isAlwaysOnTop().then(
      (value) => alive && setPinned(Boolean(value)),
      () => {},
    );
    window.addEventListener('resize', readMaximized);
    return () => {
      alive = false;
      window.removeEventListener('resize', readMaximized);
    };
  }, []);

  // Everything but the buttons moves the window.
  const onMouseDown = (event: MouseEvent<HTMLElement>) => {
    if (event.button !== 0) return;
    if ((event.target as Element).closest('button, [role="button"]')) return;
    appWindow.startDragging().catch(logFailure('start dragging'));
  };

  const togglePin = () => {
    const next = !pinned;
    appWindow.setAlwaysOnTop(next).then(() => setPinned(next), logFailure('set always on top'));
  };

  return (
    <header
      data-drag-region
      onMouseDown={onMouseDown}
      className="flex h-8 shrink-0 items-center gap-2 border-b border-border bg-sidebar pl-3 text-sidebar-foreground select-none"
    >
      <img src="/quorvel-logo.svg" alt="" width={16} height={16} className="size-4" draggable={false} />
      <span className="text-xs font-semibold">Quorvel</span>
      <div className="flex min-w-0 flex-1 justify-center px-4">
        {title && (
          <Tooltip content={title} side="bottom">
            <span data-testid="course-title" className="truncate text-xs text-muted-foreground">
              {title}
            </span>
          </Tooltip>
        )}
      </div>
      <div className="flex h-full items-stretch">
        <WindowButton label={rightPanelVisible ? '隐藏侧边栏' : '显示侧边栏'} onClick={onToggleRightPanel}>
          {rightPanelVisible ? <PanelRightClose /> : <PanelRight />}
        </WindowButton>
        <WindowButton label={pinned ? '取消置顶' : '置顶窗口'} onClick={togglePin} active={pinned}>
          <Pin />
        </WindowButton>
        <WindowButton label="最小化" onClick={() => appWindow.minimize().catch(logFailure('minimise'))}>
          <Minus />
        </WindowButton>
        <WindowButton
          label={maximized ? '还原' : '最大化'}
          onClick={() => appWindow.toggleMaximize().catch(logFailure('toggle maximise'))}
        >
          {maximized ? <Copy className="scale-x-[-1]" /> : <Square />}
        </WindowButton>
        <WindowButton
          label="关闭"
          onClick={() => appWindow.close().catch(logFailure('close'))}
          className="hover:bg-red-600 hover:text-white"
        >
          <X />
        </WindowButton>
      </div>
    </header>
  );
}

function WindowButton({
  label,
  onClick,
  active = false,
  className,
  children,
}: {
  label: string;
  onClick: () => void;
  active?: boolean;
  className?: string;
  children: ReactNode;
}) {
  return (
    <Tooltip content={label} side="bottom">
      <Button
        variant="ghost"
        aria-label={label}
        aria-pressed={active || undefined}
        onClick={onClick}
        className={cn(
          'h-full w-11 rounded-none [&_svg]:size-3.5',
          active && 'bg-accent text-primary',
          className,
        )}
      >
        {children}
      </Button>
    </Tooltip>
  );
}
