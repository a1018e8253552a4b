import { create } from 'zustand';
import { toast } from '@/lib/toast';
import { Channel } from '@/bridge';
import { arrayOf, invokeChecked, isNumber, isString, optional, shape } from '@/lib/replies';
import { failureText } from '@/lib/utils';
import { announceImport, useCoursesStore } from './courses';
import { useDashboardStore } from './dashboard';

export interface CatalogEntry {
  id: string;
  title: string;
  description: string;
  version: string;
  language: string;
  difficulty: string;
  tags: string[];
  releaseDate: string;
  questionCount: number;
  moduleCount: number;
  downloadSizeBytes: number;
  zipFile: string;
  sha256: string;
  [key: string]: unknown;
}

export interface Catalog {
  courses: CatalogEntry[];
  baseUrl?: string;
  [key: string]: unknown;
}

const isCatalogEntry = shape<CatalogEntry>({
  id: isString,
  title: isString,
  description: optional(isString),
  version: optional(isString),
  language: optional(isString),
  difficulty: optional(isString),
  tags: optional(arrayOf(isString)),
  releaseDate: optional(isString),
  questionCount: optional(isNumber),
  moduleCount: optional(isNumber),
  downloadSizeBytes: isNumber,
  zipFile: isString,
  sha256: isString,
});

const isCatalog = shape<Catalog>({ courses: arrayOf(isCatalogEntry), baseUrl: optional(isString) });

export type DownloadState =
  | { status: 'idle' }
  | { status: 'downloading'; downloaded: number; total: number }
  | { status: 'importing' }
  | { status: 'failed'; message: string };

export interface ProgressMessage {
  type: string;
  downloaded?: number;
  total?: number;
}

interface CatalogState {
  catalog: Catalog | null;
  loading: boolean;
  error: string | null;
  downloads: Record<string, DownloadState>;

  loadCatalog: (baseUrl: string) => Promise<void>;
  downloadAndImport: (entry: CatalogEntry) => Promise<void>;
  clearError: () => void;
  setDownloadState: (id: string, state: DownloadState) => void;
  clearDownloadState: (id: string) => void;
}

export const useCatalogStore = create<CatalogState>()((set, get) => ({
  catalog: null,
  loading: false,
  error: null,
  downloads: {},

  loadCatalog: async (baseUrl) => {
    set({ loading: true, error: null });
    try {
      const catalog = await invokeChecked('fetch_catalog', isCatalog, { baseUrl });
      set({ catalog, loading: false });
    } catch (reason) {
      set({ error: failureText(reason), loading: false });
    }
  },

  downloadAndImport: async (entry) => {
    const status = get().downloads[entry.id]?.status;
    if (status === 'downloading' || status === 'importing') return;
    const baseUrl = get().catalog?.baseUrl;
    if (!baseUrl) {
      toast.error('课程目录尚未加载，无法下载');
      return;
    }
    const { setDownloadState, clearDownloadState } = get();
    setDownloadState(entry.id, { status: 'downloading', downloaded: 0, total: entry.downloadSizeBytes });

    const onProgress = new Channel<ProgressMessage>();
    onProgress.onmessage = (message) => {
      if (message?.type !== 'progress') return;
      const current = get().downloads[entry.id];
      if (current?.status !== 'downloading') return;
      setDownloadState(entry.id, {
        status: 'downloading',
        downloaded: message.downloaded ?? current.downloaded,
        total: message.total ?? current.total,
      });
    };

    let updated = false;
    try {
      const path = await invokeChecked('download_course', isString, {
        url: `${baseUrl}/${entry.zipFile}`,
        expectedSha256: entry.sha256,
        filename: entry.zipFile,
        onProgress,
      });
      setDownloadState(entry.id, { status: 'importing' });
      const course = await useCoursesStore.getState().importCourse(path);
      await useDashboardStore.getState().refreshAll().catch(() => {});
      clearDownloadState(entry.id);
      updated = course.updated === true;
    } catch (reason) {
      const message = failureText(reason);
      setDownloadState(entry.id, { status: 'failed', message });
      toast.error(`导入失败：${message}`, { duration: 8000 });
      return;
    }
    announceImport(entry.title, entry.language, updated);
  },

  clearError: () => set({ error: null }),
  setDownloadState: (id, state) => set((s) => ({ downloads: { ...s.downloads, [id]: state } })),
  clearDownloadState: (id) =>
    set((s) => {
      const downloads = { ...s.downloads };
      delete downloads[id];
      return { downloads };
    }),
}));
