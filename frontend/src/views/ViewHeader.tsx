import type { ReactNode } from 'react';

/** The 35 px header line at the top of a view. */
export function ViewHeader({ children }: { children: ReactNode }) {
  return (
    <div className="flex h-[35px] shrink-0 items-center gap-2 border-b border-border px-4 text-sm font-medium">
      {children}
    </div>
  );
}
