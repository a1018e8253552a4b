import { StrictMode, useEffect, useState, type ComponentType } from 'react';
import App from './App';
import { ErrorBoundary } from './components/ErrorBoundary';
import { enableTooltips, TooltipProvider } from './components/ui/tooltip';
import { afterFirstPaint } from './lib/afterPaint';
import { ThemeProvider } from './theme/ThemeProvider';

/**
 * What the first view does without, added once it is on screen: the toaster, fetched with sonner, and the
 * tooltips.
 */
function LateParts() {
  const [Toaster, setToaster] = useState<ComponentType | null>(null);
  useEffect(() => {
    let mounted = true;
    void afterFirstPaint().then(() => {
      import('./components/AppToaster').then(
        (module) => mounted && setToaster(() => module.AppToaster),
        (reason: unknown) => console.error('[toaster] failed to load:', reason),
      );
      enableTooltips();
    });
    return () => {
      mounted = false;
    };
  }, []);
  return Toaster ? <Toaster /> : null;
}

export function Root() {
  return (
    <StrictMode>
      <ThemeProvider>
        <TooltipProvider>
          <LateParts />
          <ErrorBoundary>
            <App />
          </ErrorBoundary>
        </TooltipProvider>
      </ThemeProvider>
    </StrictMode>
  );
}
