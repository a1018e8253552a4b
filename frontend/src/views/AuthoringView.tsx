import Check from 'lucide-react/icons/check';
import Copy from 'lucide-react/icons/copy';
import { useEffect, useRef, useState } from 'react';
import { navItemClasses } from '@/components/SectionLayout';
import { Button } from '@/components/ui/button';
import { ScrollArea } from '@/components/ui/scroll-area';
import { Tooltip } from '@/components/ui/tooltip';
import type { Guide } from '@/guides';
import { Markdown } from '@/lazy';
import { notify } from '@/lib/toast';
import { cn } from '@/lib/utils';

const COPIED_MS = 2000;

/** The guides, fetched when the view is first shown. */
function useGuides(): Guide[] | null {
  const [guides, setGuides] = useState<Guide[] | null>(null);
  useEffect(() => {
    let mounted = true;
    import('@/guides').then(
      (module) => mounted && setGuides(module.GUIDES),
      (reason: unknown) => console.error('[authoring] failed to load the guides:', reason),
    );
    return () => {
      mounted = false;
    };
  }, []);
  return guides;
}

function GuideNav({ guides, selected, onSelect }: { guides: Guide[]; selected: string; onSelect: (id: string) => void }) {
  return (
    <nav aria-label="课程制作说明目录" className="flex w-[220px] shrink-0 flex-col border-r border-border bg-sidebar">
      <h1 className="flex h-[35px] shrink-0 items-center border-b border-border px-3 text-sm font-medium">课程制作</h1>
      <ScrollArea className="min-h-0 flex-1">
        <div className="flex flex-col gap-1 p-2">
          {guides.map((g) => (
            <div key={g.id}>
              <button
                type="button"
                title={g.label}
                aria-current={g.id === selected ? 'page' : undefined}
                onClick={() => onSelect(g.id)}
                className={cn(navItemClasses(g.id === selected), 'w-full')}
              >
                <span className="text-[10px] text-muted-foreground">{g.number}</span>
                <span className="min-w-0 truncate">{g.label}</span>
              </button>
              <ul data-outline={g.id} className="flex flex-col">
                {g.outline.map((h, i) => (
                  <li
                    key={i}
                    data-level={h.level}
                    title={h.text}
                    className={cn(
                      'truncate text-muted-foreground',
                      h.level === 2 ? 'h-[26px] pl-5 text-xs leading-[26px]' : 'py-0.5 pl-8 text-[11px]',
                    )}
                  >
                    {h.level === 2 && (
                      <span aria-hidden className="mr-1 text-primary">
                        ·
                      </span>
                    )}
                    {h.text}
                  </li>
                ))}
              </ul>
            </div>
          ))}
        </div>
      </ScrollArea>
    </nav>
  );
}

export default function AuthoringView() {
  const guides = useGuides();
  const [selectedId, setSelectedId] = useState('overview');
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  if (!guides) {
    return (
      <div className="flex h-full">
        <h1 className="sr-only">课程制作</h1>
      </div>
    );
  }
  const guide = guides.find((g) => g.id === selectedId) ?? guides[0];

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(guide.text);
    } catch {
      notify.error('复制失败，请手动选择文本', { hideCopy: true });
      return;
    }
    // The mark stays 2 s after the first copy; a second copy does not extend it.
    if (!copied) {
      setCopied(true);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    }
    notify.success(`已复制「${guide.label}」Markdown`, { hideCopy: true });
  };

  return (
    <div className="flex h-full">
      <GuideNav guides={guides} selected={guide.id} onSelect={setSelectedId} />
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex h-[35px] shrink-0 items-center border-b border-border px-4 text-sm font-medium">
          <span>{`章节 ${guide.number} · ${guide.label}`}</span>
          <Tooltip content={`复制「${guide.label}」的 Markdown 原文（粘贴给 coding agent）`}>
            <Button variant="ghost" size="sm" className="ml-auto" onClick={() => void copy()}>
              {copied ? <Check className="text-emerald-500" /> : <Copy />}
              {copied ? '已复制' : '复制 Markdown'}
            </Button>
          </Tooltip>
        </div>
        <ScrollArea className="min-h-0 flex-1">
          <div className="mx-auto max-w-3xl px-10 py-8">
            <Markdown key={guide.id} content={guide.text} />
          </div>
        </ScrollArea>
      </div>
    </div>
  );
}
