import Copy from 'lucide-react/icons/copy';
import Minus from 'lucide-react/icons/minus';
import PanelRight from 'lucide-react/icons/panel-right';
import PanelRightClose from 'lucide-react/icons/panel-right-close';
import Pin from 'lucide-react/icons/pin';
import Square from 'lucide-react/icons/square';
import X from 'lucide-react/icons/x';
import { useEffect, useState, type MouseEvent, type ReactNode } from 'react';
import { appWindow } from '@/bridge';
import { WINDOW_BUTTON } from '@/components/ui/shell-buttons';
import { Tooltip } from '@/components/ui/tooltip';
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
        <WindowButton label="关闭" onClick={() => appWindow.close().catch(logFailure('close'))} closes>
          <X />
        </WindowButton>
      </div>
    </header>
  );
}

/** A title-bar button; `closes` marks the close button, red on hover. */
function WindowButton({
  label,
  onClick,
  active = false,
  closes = false,
  children,
}: {
  label: string;
  onClick: () => void;
  active?: boolean;
  closes?: boolean;
  children: ReactNode;
}) {
  return (
    <Tooltip content={label} side="bottom">
      <button
        data-slot="button"
        type="button"
        aria-label={label}
        aria-pressed={active || undefined}
        onClick={onClick}
        className={closes ? WINDOW_BUTTON.close : active ? WINDOW_BUTTON.active : WINDOW_BUTTON.idle}
      >
        {children}
      </button>
    </Tooltip>
  );
}
