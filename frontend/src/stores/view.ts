import { create } from 'zustand';
import { readStorage, STORAGE_KEYS, writeStorage } from '@/lib/storage';

export const VIEWS = ['learn', 'catalog', 'venv', 'authoring', 'settings'] as const;
export type View = (typeof VIEWS)[number];

export function isView(value: unknown): value is View {
  return typeof value === 'string' && (VIEWS as readonly string[]).includes(value);
}

export function readStoredView(): View {
  const stored = readStorage(STORAGE_KEYS.view);
  return isView(stored) ? stored : 'learn';
}

interface ViewState {
  view: View;
  viewBeforeSettings: View;
  setView: (view: View) => void;
  goToSettings: () => void;
  returnFromSettings: () => void;
}

export const useViewStore = create<ViewState>()((set, get) => ({
  view: readStoredView(),
  viewBeforeSettings: 'learn',
  setView: (view) => {
    writeStorage(STORAGE_KEYS.view, view);
    set({ view });
  },
  goToSettings: () => {
    const { view } = get();
    if (view === 'settings') return;
    set({ viewBeforeSettings: view, view: 'settings' });
  },
  returnFromSettings: () => set({ view: get().viewBeforeSettings }),
}));
