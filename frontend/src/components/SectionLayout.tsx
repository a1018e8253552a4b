import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { cn } from '@/lib/utils';

export interface NavSection<T extends string> {
  group: string;
  value: T;
  label: string;
  icon: LucideIcon;
}

/** A button of a navigation column; the selected one has a muted background and a primary bar on its left. */
export function navItemClasses(selected: boolean): string {
  return cn(
    'relative flex items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring',
    selected && 'bg-muted font-medium before:absolute before:inset-y-1 before:left-0 before:w-0.5 before:bg-primary',
  );
}

/** The 220 px navigation column of the settings and environments views. */
export function SectionNav<T extends string>({
  label,
  sections,
  selected,
  onSelect,
}: {
  label: string;
  sections: NavSection<T>[];
  selected: T;
  onSelect: (value: T) => void;
}) {
  const groups = [...new Set(sections.map((s) => s.group))];
  return (
    <nav aria-label={label} className="flex w-[220px] shrink-0 flex-col gap-3 border-r border-border bg-sidebar p-2">
      {groups.map((group) => (
        <div key={group} className="flex flex-col gap-0.5">
          <div className="px-2 py-1 text-[11px] font-medium tracking-wide text-muted-foreground uppercase [font-variant:small-caps]">{group}</div>
          {sections
            .filter((s) => s.group === group)
            .map(({ value, label: text, icon: Icon }) => (
              <button
                key={value}
                type="button"
                aria-current={value === selected ? 'page' : undefined}
                onClick={() => onSelect(value)}
                className={navItemClasses(value === selected)}
              >
                <Icon className="size-4 shrink-0" />
                {text}
              </button>
            ))}
        </div>
      ))}
    </nav>
  );
}

/** A centred section with its title and description. */
export function Section({ title, description, children }: { title: string; description: string; children: ReactNode }) {
  return (
    <section className="mx-auto flex w-full max-w-3xl flex-col gap-4 p-6">
      <div>
        <h2 className="text-lg font-semibold">{title}</h2>
        <p className="text-sm text-muted-foreground">{description}</p>
      </div>
      <div className="flex flex-col divide-y divide-border rounded-lg border border-border">{children}</div>
    </section>
  );
}

/** One row: label and description on the left, the control on the right, or under them in a narrow window. */
export function Row({ label, description, children, htmlFor }: { label: string; description?: string; children?: ReactNode; htmlFor?: string }) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-4 p-4">
      <div className="min-w-40 flex-1">
        <label htmlFor={htmlFor} className="text-sm font-medium">
          {label}
        </label>
        {description && <p className="text-xs text-muted-foreground">{description}</p>}
      </div>
      <div className="flex w-full max-w-[360px] shrink-0 items-center justify-end gap-2">{children}</div>
    </div>
  );
}
