import Search from 'lucide-react/icons/search';
import type { ComponentProps, ReactNode } from 'react';
import { cn } from '@/lib/utils';

/** A grey placeholder shown while data load. */
export function Skeleton({ className }: { className?: string }) {
  return <div data-skeleton className={cn('animate-pulse rounded-md bg-muted', className)} />;
}

export function Badge({ className, children, ...props }: ComponentProps<'span'>) {
  return (
    <span
      className={cn(
        'inline-flex shrink-0 items-center gap-1 rounded-md border border-border px-1.5 py-0.5 text-xs font-medium whitespace-nowrap',
        className,
      )}
      {...props}
    >
      {children}
    </span>
  );
}

/** The red banner of a failed load, with its retry button. */
export function ErrorBanner({ children, onRetry }: { children: ReactNode; onRetry?: () => void }) {
  return (
    <div
      role="alert"
      className="flex items-center justify-between gap-3 rounded-md border border-red-500/40 bg-red-500/10 px-3 py-2 text-sm text-red-700 dark:text-red-300"
    >
      <span className="min-w-0 break-words">{children}</span>
      {onRetry && (
        <button type="button" onClick={onRetry} className="shrink-0 font-medium underline-offset-4 hover:underline focus-visible:ring-2 focus-visible:ring-ring outline-none rounded-sm">
          重试
        </button>
      )}
    </div>
  );
}

export const INPUT_CLASSES =
  'h-8 w-full rounded-md border border-input bg-background px-2.5 text-sm outline-none placeholder:text-muted-foreground focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50';

export function Input({ className, ...props }: ComponentProps<'input'>) {
  return <input className={cn(INPUT_CLASSES, className)} {...props} />;
}

export function Select({ className, ...props }: ComponentProps<'select'>) {
  return <select className={cn(INPUT_CLASSES, 'w-auto pr-6', className)} {...props} />;
}

/** A small horizontal progress bar. */
export function ProgressBar({ percent, className, barClassName }: { percent: number; className?: string; barClassName?: string }) {
  return (
    <div className={cn('h-1.5 overflow-hidden rounded-full bg-muted', className)}>
      <div className={cn('h-full rounded-full bg-primary', barClassName)} style={{ width: `${percent}%` }} />
    </div>
  );
}

/** `count` grey placeholder rows. */
export function SkeletonRows({ count, className }: { count: number; className: string }) {
  return (
    <div className="flex flex-col gap-2">
      {Array.from({ length: count }, (_, i) => (
        <Skeleton key={i} className={cn('w-full', className)} />
      ))}
    </div>
  );
}

/** A text field with a magnifier icon; `children` sit inside it at the right. */
export function SearchInput({ className, children, ...props }: ComponentProps<'input'>) {
  return (
    <div className={cn('relative flex-1', className)}>
      <Search className="pointer-events-none absolute top-1/2 left-2 size-3.5 -translate-y-1/2 text-muted-foreground" />
      <Input className="px-7" {...props} />
      {children}
    </div>
  );
}
