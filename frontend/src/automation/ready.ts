import { invoke } from '@/bridge';
import { afterFirstPaint } from '@/lib/afterPaint';

let announced = false;

/**
 * Tells the host, once per page, that the interface is ready: its first view is on screen, and the
 * automation server may hand it commands. A failure is ignored.
 */
export function announceReady(): void {
  if (announced) return;
  announced = true;
  invoke('set_app_ready').catch(() => {});
}

/** Announces the interface ready once its first view has been drawn. */
export function announceReadyAfterFirstPaint(): void {
  void afterFirstPaint().then(announceReady);
}
