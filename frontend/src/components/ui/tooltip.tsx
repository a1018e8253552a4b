import * as TooltipPrimitive from '@radix-ui/react-tooltip';
import { useSyncExternalStore, type ComponentProps, type ReactNode } from 'react';
import { cn } from '@/lib/utils';

// The tooltips hold short texts and close as soon as the pointer leaves their element. A hoverable tooltip
// would only close on a later pointer move outside a grace area, whose leave listener joins the element a
// render after the tooltip shows: a pointer that left in between left the tooltip open ("delayed-open").
export const TooltipProvider = ({ children }: { children: ReactNode }) => (
  <TooltipPrimitive.Provider delayDuration={300} disableHoverableContent>
    {children}
  </TooltipPrimitive.Provider>
);

// Kept as it is without an own class: it holds no conflicts to merge.
export const TOOLTIP_CONTENT_CLASSES =
  'z-50 max-w-xs rounded-md bg-foreground px-2 py-1 text-xs text-background shadow-sm select-none';

export function TooltipContent({ className, sideOffset = 4, ...props }: ComponentProps<typeof TooltipPrimitive.Content>) {
  return (
    <TooltipPrimitive.Portal>
      <TooltipPrimitive.Content
        sideOffset={sideOffset}
        className={className ? cn(TOOLTIP_CONTENT_CLASSES, className) : TOOLTIP_CONTENT_CLASSES}
        {...props}
      />
    </TooltipPrimitive.Portal>
  );
}

// Tooltips join their elements once the first view is on screen, which is then drawn without their machinery.
let tooltipsOn = false;
const listeners = new Set<() => void>();

/** Gives every element its tooltip, from now on. */
export function enableTooltips(): void {
  if (tooltipsOn) return;
  tooltipsOn = true;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

const getTooltipsOn = () => tooltipsOn;

/** Wraps one element with a tooltip text. */
export function Tooltip({
  content,
  side,
  children,
}: {
  content: ReactNode;
  side?: 'top' | 'right' | 'bottom' | 'left';
  children: ReactNode;
}) {
  const on = useSyncExternalStore(subscribe, getTooltipsOn);
  if (!on) return children;
  return (
    <TooltipPrimitive.Root>
      <TooltipPrimitive.Trigger asChild>{children}</TooltipPrimitive.Trigger>
      <TooltipContent side={side}>{content}</TooltipContent>
    </TooltipPrimitive.Root>
  );
}
