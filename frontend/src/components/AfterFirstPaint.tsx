import { useEffect, useState, type ReactNode } from 'react';
import { afterFirstPaint } from '@/lib/afterPaint';

let painted = false;

/**
 * Renders its children once the page's first frame is on screen, so that the first view is drawn without
 * them; after that frame, at once.
 */
export function AfterFirstPaint({ children }: { children: ReactNode }) {
  const [ready, setReady] = useState(painted);
  useEffect(() => {
    if (ready) return;
    let mounted = true;
    void afterFirstPaint().then(() => {
      painted = true;
      if (mounted) setReady(true);
    });
    return () => {
      mounted = false;
    };
  }, [ready]);
  return ready ? children : null;
}
