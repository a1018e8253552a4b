import GripVertical from 'lucide-react/icons/grip-vertical';
import type { ComponentProps } from 'react';
import { Panel, PanelGroup, PanelResizeHandle } from 'react-resizable-panels';
import { cn } from '@/lib/utils';

// Without an own class, a component keeps its base classes as they are: they hold no conflicts to merge.
export const PANEL_GROUP_CLASSES = 'flex h-full w-full';
export const HANDLE_CLASSES =
  'relative flex w-px items-center justify-center bg-border outline-none after:absolute after:inset-y-0 ' +
  'after:left-1/2 after:w-1 after:-translate-x-1/2 focus-visible:ring-2 focus-visible:ring-ring';

export function ResizablePanelGroup({ className, ...props }: ComponentProps<typeof PanelGroup>) {
  return <PanelGroup className={className ? cn(PANEL_GROUP_CLASSES, className) : PANEL_GROUP_CLASSES} {...props} />;
}

export const ResizablePanel = Panel;

export function ResizableHandle({
  withHandle,
  className,
  ...props
}: ComponentProps<typeof PanelResizeHandle> & { withHandle?: boolean }) {
  return (
    <PanelResizeHandle
      className={className ? cn(HANDLE_CLASSES, className) : HANDLE_CLASSES}
      {...props}
    >
      {withHandle && (
        <div className="z-10 flex h-4 w-3 items-center justify-center rounded-xs border border-border bg-border">
          <GripVertical className="size-2.5" />
        </div>
      )}
    </PanelResizeHandle>
  );
}
