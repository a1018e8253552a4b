import CircleAlert from 'lucide-react/icons/circle-exclamation-point';
import CircleCheck from 'lucide-react/icons/circle-check';
import Info from 'lucide-react/icons/info';
import Loader2 from 'lucide-react/icons/loader-circle';
import TriangleAlert from 'lucide-react/icons/triangle-exclamation-point';
import type { ReactNode } from 'react';
import type { ExternalToast, toast as sonnerToast } from 'sonner';

type Kind = 'success' | 'error' | 'info' | 'warning' | 'loading' | 'message';
type Id = string | number;
type Sonner = typeof sonnerToast;

const ICONS: Record<Exclude<Kind, 'message'>, ReactNode> = {
  success: <CircleCheck className="size-4 text-emerald-500" />,
  info: <Info className="size-4 text-blue-500" />,
  warning: <TriangleAlert className="size-4 text-amber-500" />,
  error: <CircleAlert className="size-4 text-red-500" />,
  loading: <Loader2 className="size-4 animate-spin" />,
};

let counter = 0;

// Sonner comes with the toaster, which loads after the first view is drawn. Calls made before then wait
// here and reach it in their order; each toast's id is chosen here, so callers get it at once.
let sonner: Sonner | null = null;
let waiting: ((sonner: Sonner) => void)[] = [];

/** Hands over sonner's toast function; the calls that waited for it go through now. */
export function connectToaster(toastFunction: Sonner): void {
  sonner = toastFunction;
  const calls = waiting;
  waiting = [];
  for (const call of calls) call(toastFunction);
}

function withSonner(call: (sonner: Sonner) => void): void {
  if (sonner) call(sonner);
  else waiting.push(call);
}

/**
 * Every toast gets its own status icon, which closes it when clicked; the toast's own close button is
 * kept in place but hidden (see the toaster).
 */
function show(kind: Kind, text: ReactNode, options: ExternalToast = {}): Id {
  const id = options.id ?? `toast-${++counter}`;
  const opts: ExternalToast = { ...options, id };
  if (kind !== 'message' && options.icon === undefined) {
    opts.icon = (
      <span data-toast-status title="点击关闭" className="flex cursor-pointer" onClick={() => dismiss(id)}>
        {ICONS[kind]}
      </span>
    );
  }
  withSonner((s) => (kind === 'message' ? s(text, opts) : s[kind](text, opts)));
  return id;
}

function dismiss(id?: Id): Id | undefined {
  withSonner((s) => s.dismiss(id));
  return id;
}

/** Plain toasts. */
export const toast = {
  success: (text: ReactNode, options?: ExternalToast) => show('success', text, options),
  error: (text: ReactNode, options?: ExternalToast) => show('error', text, options),
  info: (text: ReactNode, options?: ExternalToast) => show('info', text, options),
  warning: (text: ReactNode, options?: ExternalToast) => show('warning', text, options),
  loading: (text: ReactNode, options?: ExternalToast) => show('loading', text, options),
  message: (text: ReactNode, options?: ExternalToast) => show('message', text, options),
  dismiss,
};

export interface NotifyOptions extends ExternalToast {
  /** Leaves out the "复制" action. */
  hideCopy?: boolean;
  /** Text copied by "复制" instead of the toast's own text. */
  copyValue?: string;
}

async function copyToClipboard(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    toast.success('已复制到剪贴板', { duration: 1200 });
  } catch (err) {
    console.warn('[toast] clipboard write failed:', err);
  }
}

function notifyWith(kind: Kind, text: ReactNode, options: NotifyOptions = {}): Id {
  const { hideCopy, copyValue, ...rest } = options;
  const copyText = copyValue ?? (typeof text === 'string' ? text : undefined);
  if (!hideCopy && !rest.action && copyText !== undefined) {
    rest.action = { label: '复制', onClick: () => void copyToClipboard(copyText) };
  }
  return show(kind, text, rest);
}

/** The toast wrapper: toasts with a "复制" action unless told otherwise. */
export const notify = {
  success: (text: ReactNode, options?: NotifyOptions) => notifyWith('success', text, options),
  error: (text: ReactNode, options?: NotifyOptions) => notifyWith('error', text, options),
  info: (text: ReactNode, options?: NotifyOptions) => notifyWith('info', text, options),
  warning: (text: ReactNode, options?: NotifyOptions) => notifyWith('warning', text, options),
  loading: (text: ReactNode, options?: NotifyOptions) => notifyWith('loading', text, options),
  message: (text: ReactNode, options?: NotifyOptions) => notifyWith('message', text, options),
};
