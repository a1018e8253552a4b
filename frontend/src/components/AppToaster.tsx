import { useEffect, useState, type CSSProperties } from 'react';
import { Toaster, toast } from 'sonner';
import { connectToaster } from '@/lib/toast';
import { useTheme } from '@/theme/ThemeProvider';
import { effectiveScheme } from '@/theme/theme';

// Toasts raised before this module loaded are handed to sonner now; it shows them once the toaster mounts.
connectToaster(toast);

// Marks a control bar at the bottom of a view that toasts must not cover (the lecture's play bar and its
// buttons); views write the attribute itself, so that they need not load this module.
const TOAST_CLEAR = 'data-toast-clear';

// Past the 48 px navigation rail, so that toasts leave its lower buttons free; the toaster's own margin below.
const LEFT = 64;
const NARROW_LEFT = 56;
const BOTTOM = 24;
const NARROW_BOTTOM = 16;
const GAP = 8;

/** How far the shown control bars reach up from the window's bottom edge, in pixels (0 when none is shown). */
function controlClearance(doc: Document = document): number {
  const height = doc.defaultView?.innerHeight ?? 0;
  let top = height;
  for (const bar of doc.querySelectorAll(`[${TOAST_CLEAR}]`)) {
    const rect = bar.getBoundingClientRect();
    if (rect.width > 0 && rect.height > 0) top = Math.min(top, rect.top);
  }
  return Math.max(0, Math.ceil(height - top));
}

/** The clearance, measured again after each change of the page and of the window's size (once a frame). */
function useControlClearance(): number {
  const [clearance, setClearance] = useState(0);
  useEffect(() => {
    let frame = 0;
    const measure = () => {
      frame = 0;
      setClearance(controlClearance());
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    const observer = new MutationObserver(schedule);
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: [TOAST_CLEAR] });
    window.addEventListener('resize', schedule);
    schedule();
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', schedule);
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, []);
  return clearance;
}

/**
 * The one toaster, at the bottom left beside the navigation rail, in the popover colours of the theme; while
 * a view shows control bars at its bottom, the toasts stand above them.
 */
export function AppToaster() {
  const { theme } = useTheme();
  const clearance = useControlClearance();
  const lift = clearance > 0 ? clearance + GAP : 0;
  return (
    <Toaster
      position="bottom-left"
      theme={effectiveScheme(theme)}
      closeButton
      offset={{ left: LEFT, bottom: Math.max(BOTTOM, lift) }}
      mobileOffset={{ left: NARROW_LEFT, right: 8, bottom: Math.max(NARROW_BOTTOM, lift) }}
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
