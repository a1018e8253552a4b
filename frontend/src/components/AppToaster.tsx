import type { CSSProperties } from 'react';
import { Toaster, toast } from 'sonner';
import { connectToaster } from '@/lib/toast';
import { useTheme } from '@/theme/ThemeProvider';
import { effectiveScheme } from '@/theme/theme';

// Toasts raised before this module loaded are handed to sonner now; it shows them once the toaster mounts.
connectToaster(toast);

// Past the 48 px navigation rail, so that toasts leave its lower buttons free.
const OFFSET = { left: 64 };
const NARROW_OFFSET = { left: 56, right: 8 };

/** The one toaster, at the bottom left beside the navigation rail, in the popover colours of the theme. */
export function AppToaster() {
  const { theme } = useTheme();
  return (
    <Toaster
      position="bottom-left"
      theme={effectiveScheme(theme)}
      closeButton
      offset={OFFSET}
      mobileOffset={NARROW_OFFSET}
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
