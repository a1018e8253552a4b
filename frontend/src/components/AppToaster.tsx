import { CircleAlert, CircleCheck, Info, Loader2, TriangleAlert } from 'lucide-react';
import { useEffect, type CSSProperties, type ReactNode } from 'react';
import { Toaster } from 'sonner';
import { useTheme } from '@/theme/ThemeProvider';
import { effectiveScheme } from '@/theme/theme';

function StatusIcon({ children }: { children: ReactNode }) {
  return (
    <span data-toast-status title="点击关闭" className="flex cursor-pointer">
      {children}
    </span>
  );
}

const icons = {
  success: (
    <StatusIcon>
      <CircleCheck className="size-4 text-emerald-500" />
    </StatusIcon>
  ),
  info: (
    <StatusIcon>
      <Info className="size-4 text-blue-500" />
    </StatusIcon>
  ),
  warning: (
    <StatusIcon>
      <TriangleAlert className="size-4 text-amber-500" />
    </StatusIcon>
  ),
  error: (
    <StatusIcon>
      <CircleAlert className="size-4 text-red-500" />
    </StatusIcon>
  ),
  loading: (
    <StatusIcon>
      <Loader2 className="size-4 animate-spin" />
    </StatusIcon>
  ),
};

/**
 * A click on a toast's status icon closes that toast through its own close button, which stays in place
 * but is invisible and takes no pointer events.
 */
function useCloseOnStatusIcon() {
  useEffect(() => {
    const onClick = (event: MouseEvent) => {
      const target = event.target as Element | null;
      const icon = target?.closest?.('[data-toast-status]');
      if (!icon) return;
      const toastElement = icon.closest('[data-sonner-toast]');
      toastElement?.querySelector<HTMLButtonElement>('[data-close-button]')?.click();
    };
    document.addEventListener('click', onClick);
    return () => document.removeEventListener('click', onClick);
  }, []);
}

export function AppToaster() {
  const { theme } = useTheme();
  useCloseOnStatusIcon();
  return (
    <Toaster
      position="bottom-left"
      theme={effectiveScheme(theme)}
      closeButton
      icons={icons}
      style={
        {
          '--normal-bg': 'var(--popover)',
          '--normal-text': 'var(--popover-foreground)',
          '--normal-border': 'var(--border)',
          '--border-radius': 'var(--radius)',
        } as CSSProperties
      }
      toastOptions={{ classNames: { closeButton: 'opacity-0 pointer-events-none' } }}
    />
  );
}
