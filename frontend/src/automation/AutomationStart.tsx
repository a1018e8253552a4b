import { useEffect } from 'react';
import { initializeActions, subscribeOperationToasts } from '@/ops/actions';
import { startAutomationBridge } from './bridge';

/**
 * Fills the operation registry when the shell mounts, and starts the automation bridge and the operation
 * toasts at the first idle moment after it; stops the bridge when the shell goes.
 */
export function AutomationStart() {
  useEffect(() => {
    void initializeActions();
    let stop: (() => void) | null = null;
    const start = () => {
      try {
        stop = startAutomationBridge();
        subscribeOperationToasts();
      } catch (err) {
        console.error('[debug-api] failed to start the automation bridge:', err);
      }
    };
    let cancel: () => void;
    if (typeof window.requestIdleCallback === 'function') {
      const handle = window.requestIdleCallback(start, { timeout: 1000 });
      cancel = () => window.cancelIdleCallback(handle);
    } else {
      const handle = setTimeout(start, 0);
      cancel = () => clearTimeout(handle);
    }
    return () => {
      cancel();
      stop?.();
    };
  }, []);
  return null;
}
