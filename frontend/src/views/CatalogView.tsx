import ChevronLeft from 'lucide-react/icons/chevron-left';
import ChevronRight from 'lucide-react/icons/chevron-right';
import Download from 'lucide-react/icons/download';
import Loader2 from 'lucide-react/icons/loader-circle';
import Package from 'lucide-react/icons/package';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import X from 'lucide-react/icons/x';
import { memo, useEffect, useMemo, useState } from 'react';
import { Button } from '@/components/ui/button';
import { Badge, ErrorBanner, SearchInput, SkeletonRows } from '@/components/ui/misc';
import { ScrollArea } from '@/components/ui/scroll-area';
import {
  difficultyDots,
  facets as computeFacets,
  filterActive,
  filterEntries,
  LANGUAGES,
  difficultyLabel,
  languageGroups,
  languageLabel,
  PAGE_SIZE,
  pageButtons,
  pageCount,
  type Facet,
} from '@/lib/catalogView';
import { downloadPercent, sizeText } from '@/lib/format';
import { asList, cn } from '@/lib/utils';
import { useCatalogStore, type CatalogEntry, type DownloadState } from '@/stores/catalog';
import { useCoursesStore, type CourseSummary } from '@/stores/courses';
import { useSettingsStore } from '@/stores/settings';
import { ViewHeader } from './ViewHeader';

export const SEARCH_DEBOUNCE_MS = 250;

const COLOURS: Record<string, { badge: string; icon: string; swatch: string }> = {
  blue: { badge: 'border-blue-500/30 bg-blue-500/10 text-blue-700 dark:text-blue-300', icon: 'bg-blue-500', swatch: 'bg-blue-500' },
  orange: { badge: 'border-orange-500/30 bg-orange-500/10 text-orange-700 dark:text-orange-300', icon: 'bg-orange-500', swatch: 'bg-orange-500' },
  purple: { badge: 'border-purple-500/30 bg-purple-500/10 text-purple-700 dark:text-purple-300', icon: 'bg-purple-500', swatch: 'bg-purple-500' },
  muted: { badge: 'bg-muted text-muted-foreground', icon: 'bg-muted-foreground', swatch: 'bg-muted-foreground' },
};
const colours = (language: string) => COLOURS[LANGUAGES[language]?.colour ?? 'muted'];

function useDebounced<T>(value: T, ms: number): T {
  const [debounced, setDebounced] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setDebounced(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return debounced;
}

function toggled(set: ReadonlySet<string>, value: string): Set<string> {
  const next = new Set(set);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
}

function EntryAction({ entry, state, installed }: { entry: CatalogEntry; state: DownloadState | undefined; installed?: string }) {
  const start = () => void useCatalogStore.getState().downloadAndImport(entry);
  if (installed !== undefined) return <Badge className="border-emerald-500/30 bg-emerald-500/10 text-emerald-700 dark:text-emerald-300">已安装 v{installed}</Badge>;
  switch (state?.status) {
    case 'downloading': {
      const percent = downloadPercent(state.downloaded, state.total);
      return (
        <div className="flex items-center gap-2 text-xs text-muted-foreground">
          <div className="h-1.5 w-28 overflow-hidden rounded-full bg-muted">
            <div
              data-download-bar
              className={cn('h-full rounded-full', percent === null ? 'bg-primary/30' : 'bg-primary')}
              style={{ width: `${percent ?? 100}%` }}
            />
          </div>
          <span>{percent === null ? sizeText(state.downloaded) : `${percent}% · ${sizeText(state.downloaded)}`}</span>
        </div>
      );
    }
    case 'importing':
      return (
        <Button size="sm" disabled>
          <Loader2 className="animate-spin" />
          导入中...
        </Button>
      );
    case 'failed':
      return (
        <Button size="sm" variant="outline" className="border-destructive text-destructive" onClick={start}>
          下载失败 · 重试
        </Button>
      );
    default:
      return (
        <Button size="sm" onClick={start}>
          <Download />
          下载并导入
        </Button>
      );
  }
}

const EntryCard = memo(function EntryCard({
  entry,
  state,
  installed,
}: {
  entry: CatalogEntry;
  state: DownloadState | undefined;
  installed?: string;
}) {
  const [open, setOpen] = useState(false);
  const c = colours(entry.language);
  const dots = difficultyDots(entry.difficulty);
  const facts = [
    `v${entry.version ?? ''}`,
    `${entry.releaseDate ?? ''} 发布`,
    ...(typeof entry.questionCount === 'number' ? [`${entry.questionCount} 题`] : []),
    ...(typeof entry.moduleCount === 'number' ? [`${entry.moduleCount} 模块`] : []),
    sizeText(entry.downloadSizeBytes),
  ].join(' · ');
  return (
    <li data-entry={entry.id} className="rounded-lg border border-border p-3">
      <div className="flex items-center gap-3">
        <span className={cn('flex size-8 shrink-0 items-center justify-center rounded-md text-white', c.icon)}>
          <Package className="size-4" />
        </span>
        <span className="min-w-0 flex-1 truncate font-medium" title={entry.title}>
          {entry.title}
        </span>
        <EntryAction entry={entry} state={state} installed={installed} />
      </div>
      <div className="mt-2 flex flex-wrap items-center gap-1.5">
        <Badge className={c.badge}>{languageLabel(entry.language)}</Badge>
        {entry.difficulty && (
          <Badge title={`难度：${difficultyLabel(entry.difficulty)}`}>
            <span className="flex gap-0.5" aria-hidden>
              {[0, 1, 2].map((i) => (
                <span key={i} data-dot={i < dots ? 'filled' : 'empty'} className={cn('size-1.5 rounded-full', i < dots ? 'bg-foreground' : 'bg-muted-foreground/30')} />
              ))}
            </span>
            {difficultyLabel(entry.difficulty)}
          </Badge>
        )}
        {entry.description && (
          <button
            type="button"
            aria-label={open ? '收起课程详情' : '展开课程详情'}
            onClick={() => setOpen((o) => !o)}
            className="rounded-sm px-1 text-xs text-primary outline-none hover:underline focus-visible:ring-2 focus-visible:ring-ring"
          >
            {open ? '收起' : '详情'}
          </button>
        )}
      </div>
      <div className="mt-1 truncate text-xs text-muted-foreground" title={facts}>
        {facts}
      </div>
      {open && <p className="mt-2 line-clamp-3 text-sm text-muted-foreground">{entry.description}</p>}
    </li>
  );
});

function Pills({ label, options, selected, onToggle }: { label: string; options: Facet[]; selected: ReadonlySet<string>; onToggle: (v: string) => void }) {
  if (options.length === 0) return null;
  return (
    <div className="flex flex-wrap items-center gap-1.5" role="group" aria-label={label}>
      <span className="text-xs text-muted-foreground">{label}：</span>
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          aria-pressed={selected.has(o.value)}
          onClick={() => onToggle(o.value)}
          className={cn(
            'rounded-full border border-border px-2 py-0.5 text-xs outline-none focus-visible:ring-2 focus-visible:ring-ring',
            selected.has(o.value) ? 'border-primary bg-primary text-primary-foreground' : 'hover:bg-accent',
          )}
        >
          {o.label} {o.count}
        </button>
      ))}
    </div>
  );
}

const NO_ENTRIES: CatalogEntry[] = [];

export default function CatalogView() {
  const catalog = useCatalogStore((s) => s.catalog);
  const loading = useCatalogStore((s) => s.loading);
  const error = useCatalogStore((s) => s.error);
  const downloads = useCatalogStore((s) => s.downloads);
  const courses = asList<CourseSummary>(useCoursesStore((s) => s.courses));
  const settingsLoaded = useSettingsStore((s) => s.loaded);

  const [search, setSearch] = useState('');
  const debounced = useDebounced(search, SEARCH_DEBOUNCE_MS);
  const [languages, setLanguages] = useState<ReadonlySet<string>>(new Set());
  const [difficulties, setDifficulties] = useState<ReadonlySet<string>>(new Set());
  const [tags, setTags] = useState<ReadonlySet<string>>(new Set());
  const [page, setPage] = useState(0);

  const reload = () => void useCatalogStore.getState().loadCatalog(useSettingsStore.getState().catalogBaseUrl);

  useEffect(() => {
    const { catalog: loaded, loading: busy, error: failed } = useCatalogStore.getState();
    if (settingsLoaded && !loaded && !busy && !failed) reload();
  }, [settingsLoaded]);

  // The installed marks need the course list; it is loaded here too when the catalog is the first view.
  useEffect(() => {
    if (useCoursesStore.getState().courses.length === 0) void useCoursesStore.getState().loadCourses();
  }, []);

  // Every change of the search text or of a selection returns to the first page.
  useEffect(() => setPage(0), [debounced, languages, difficulties, tags]);

  const entries = Array.isArray(catalog?.courses) ? catalog.courses : NO_ENTRIES;
  const loaded = !!catalog && typeof catalog === 'object';
  const facetLists = useMemo(() => computeFacets(entries), [entries]);
  const filter = { search: debounced, languages, difficulties, tags };
  const matches = useMemo(() => filterEntries(entries, filter), [entries, debounced, languages, difficulties, tags]);
  const active = filterActive(filter);
  const pages = pageCount(matches.length);
  const shownPage = Math.min(page, pages - 1);
  const pageEntries = matches.slice(shownPage * PAGE_SIZE, shownPage * PAGE_SIZE + PAGE_SIZE);
  const installed = useMemo(() => new Map(courses.map((c) => [c.id, c.version ?? ''])), [courses]);

  const clearAll = () => {
    setSearch('');
    setLanguages(new Set());
    setDifficulties(new Set());
    setTags(new Set());
  };

  return (
    <div className="flex h-full flex-col">
      <ViewHeader>
        <h1>课程目录</h1>
        {loaded && (
          <span data-catalog-count className="text-xs font-normal text-muted-foreground">
            {active ? `命中 ${matches.length} / 共 ${entries.length} 门课程` : `共 ${entries.length} 门课程`}
          </span>
        )}
        <Button variant="ghost" size="sm" className="ml-auto" disabled={loading} onClick={reload}>
          <RefreshCw className={cn(loading && 'animate-spin')} />
          刷新
        </Button>
      </ViewHeader>
      {loaded && (
        <div className="flex flex-col gap-2 border-b border-border px-4 py-2">
          <div className="flex items-center gap-2">
            <SearchInput
              className="max-w-md"
              aria-label="搜索课程"
              placeholder="搜索课程标题 / 描述 / 标签"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            >
              {search && (
                <button
                  type="button"
                  aria-label="清除搜索"
                  onClick={() => setSearch('')}
                  className="absolute top-1/2 right-1.5 -translate-y-1/2 rounded-sm p-0.5 text-muted-foreground outline-none hover:text-foreground focus-visible:ring-2 focus-visible:ring-ring"
                >
                  <X className="size-3.5" />
                </button>
              )}
            </SearchInput>
            {active && (
              <Button variant="ghost" size="sm" onClick={clearAll}>
                清除筛选
              </Button>
            )}
          </div>
          <Pills label="语言" options={facetLists.languages} selected={languages} onToggle={(v) => setLanguages((s) => toggled(s, v))} />
          <Pills label="难度" options={facetLists.difficulties} selected={difficulties} onToggle={(v) => setDifficulties((s) => toggled(s, v))} />
          <Pills label="标签" options={facetLists.tags} selected={tags} onToggle={(v) => setTags((s) => toggled(s, v))} />
        </div>
      )}
      <ScrollArea className="min-h-0 flex-1">
        <div className="mx-auto flex max-w-4xl flex-col gap-4 p-4">
          {error && <ErrorBanner onRetry={reload}>{error}</ErrorBanner>}
          {loading && !catalog && <SkeletonRows count={5} className="h-20" />}
          {languageGroups(pageEntries).map((group) => (
            <section key={group.key} data-group={group.label}>
              <h2 className="mb-2 flex items-center gap-2 text-sm font-semibold">
                <span className={cn('size-2.5 rounded-sm', colours(group.key).swatch)} />
                {group.label}
                <span className="text-xs font-normal text-muted-foreground">{group.entries.length}</span>
              </h2>
              <ul className="flex flex-col gap-2">
                {group.entries.map((entry) => (
                  <EntryCard key={entry.id} entry={entry} state={downloads[entry.id]} installed={installed.get(entry.id)} />
                ))}
              </ul>
            </section>
          ))}
          {loaded && matches.length === 0 && (
            <p className="py-8 text-center text-sm text-muted-foreground">未找到匹配的课程，试试调整搜索或筛选条件。</p>
          )}
        </div>
      </ScrollArea>
      {matches.length > 0 && (
        <nav aria-label="分页" className="flex h-9 shrink-0 items-center justify-center gap-1 border-t border-border">
          <Button variant="ghost" size="icon-sm" aria-label="上一页" disabled={shownPage === 0} onClick={() => setPage(shownPage - 1)}>
            <ChevronLeft />
          </Button>
          {pageButtons(pages, shownPage).map((p, i) =>
            p === 'gap' ? (
              <span key={`gap-${i}`} className="px-1 text-sm text-muted-foreground">
                …
              </span>
            ) : (
              <Button
                key={p}
                variant={p === shownPage ? 'default' : 'ghost'}
                size="icon-sm"
                aria-current={p === shownPage ? 'page' : undefined}
                onClick={() => setPage(p)}
              >
                {p + 1}
              </Button>
            ),
          )}
          <Button variant="ghost" size="icon-sm" aria-label="下一页" disabled={shownPage >= pages - 1} onClick={() => setPage(shownPage + 1)}>
            <ChevronRight />
          </Button>
        </nav>
      )}
    </div>
  );
}
