import { StrictMode, useEffect, useState, type ComponentType } from 'react';
import App from './App';
import { ErrorBoundary } from './components/ErrorBoundary';
import { TooltipProvider } from './components/ui/tooltip';
import { afterNextPaint } from './lib/afterPaint';
import { ThemeProvider } from './theme/ThemeProvider';

/** The toaster, fetched with sonner once the first view is on screen. */
function LateToaster() {
  const [Toaster, setToaster] = useState<ComponentType | null>(null);
  useEffect(() => {
    let mounted = true;
    afterNextPaint()
      .then(() => import('./components/AppToaster'))
      .then(
        (module) => mounted && setToaster(() => module.AppToaster),
        (reason: unknown) => console.error('[toaster] failed to load:', reason),
      );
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
          <LateToaster />
          <ErrorBoundary>
            <App />
          </ErrorBoundary>
        </TooltipProvider>
      </ThemeProvider>
    </StrictMode>
  );
}
