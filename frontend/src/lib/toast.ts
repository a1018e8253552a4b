import type { ReactNode } from 'react';
import { toast as sonner, type ExternalToast } from 'sonner';

export interface NotifyOptions extends ExternalToast {
  /** Leaves out the "复制" action. */
  hideCopy?: boolean;
  /** Text copied by "复制" instead of the toast's own text. */
  copyValue?: string;
}

type Kind = 'success' | 'error' | 'info' | 'warning' | 'loading' | 'message';

async function copyToClipboard(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    sonner.success('已复制到剪贴板', { duration: 1200 });
  } catch (err) {
    console.warn('[toast] clipboard write failed:', err);
  }
}

function show(kind: Kind, text: ReactNode, options: NotifyOptions = {}): string | number {
  const { hideCopy, copyValue, ...rest } = options;
  const copyText = copyValue ?? (typeof text === 'string' ? text : undefined);
  const opts: ExternalToast = { ...rest };
  if (!hideCopy && !rest.action && copyText !== undefined) {
    opts.action = { label: '复制', onClick: () => void copyToClipboard(copyText) };
  }
  return kind === 'message' ? sonner(text, opts) : sonner[kind](text, opts);
}

/** The toast wrapper: toasts with a "复制" action unless told otherwise. */
export const notify = {
  success: (text: ReactNode, options?: NotifyOptions) => show('success', text, options),
  error: (text: ReactNode, options?: NotifyOptions) => show('error', text, options),
  info: (text: ReactNode, options?: NotifyOptions) => show('info', text, options),
  warning: (text: ReactNode, options?: NotifyOptions) => show('warning', text, options),
  loading: (text: ReactNode, options?: NotifyOptions) => show('loading', text, options),
  message: (text: ReactNode, options?: NotifyOptions) => show('message', text, options),
};
