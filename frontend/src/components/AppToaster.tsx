import type { CSSProperties } from 'react';
import { Toaster, toast } from 'sonner';
import { connectToaster } from '@/lib/toast';
import { useTheme } from '@/theme/ThemeProvider';
import { effectiveScheme } from '@/theme/theme';

// Toasts raised before this module loaded are handed to sonner now; it shows them once the toaster mounts.
connectToaster(toast);

/** The one toaster, at the bottom left, in the popover colours of the theme. */
export function AppToaster() {
  const { theme } = useTheme();
  return (
    <Toaster
      position="bottom-left"
      theme={effectiveScheme(theme)}
      closeButton
      style={
        {
          '--normal-bg': 'var(--popover)',
          '--normal-text': 'var(--popover-foreground)',
          '--normal-border': 'var(--border)',
          '--border-radius': 'var(--radius)',
        } as CSSProperties
      }
      // Each toast closes through its status icon instead.
      toastOptions={{ classNames: { closeButton: 'opacity-0! pointer-events-none!' } }}
    />
  );
}
