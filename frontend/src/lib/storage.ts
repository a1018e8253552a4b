// Interface state kept in the web view's local storage. Every access is guarded: a storage that is
// missing or throws yields null on reads and skips writes.

export const STORAGE_KEYS = {
  view: 'calivorn-self-teaching:app-view:v1',
  theme: 'calivorn-self-teaching:theme',
  layout: 'calivorn-self-teaching:layout:v1',
} as const;

export function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Whether the value was stored: a full or missing storage leaves it unremembered. */
export function writeStorage(key: string, value: string): boolean {
  try {
    window.localStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeStorage(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // ignored, as for writes
  }
}

/** The stored keys that begin with the prefix; none when the storage cannot be read. */
export function storageKeysWith(prefix: string): string[] {
  try {
    const storage = window.localStorage;
    const keys: string[] = [];
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key !== null && key.startsWith(prefix)) keys.push(key);
    }
    return keys;
  } catch {
    return [];
  }
}

export const DEFAULT_RIGHT_WIDTH = 25;

/** Stored width of the right panel in percent; 10 to 45 inclusive, otherwise the default. */
export function readRightWidth(): number {
  const raw = readStorage(STORAGE_KEYS.layout);
  if (raw === null) return DEFAULT_RIGHT_WIDTH;
  try {
    const parsed: unknown = JSON.parse(raw);
    const right = (parsed as { right?: unknown } | null)?.right;
    if (typeof right === 'number' && right >= 10 && right <= 45) return right;
  } catch {
    // not JSON
  }
  return DEFAULT_RIGHT_WIDTH;
}

/** Remembers the layout of the panel group: the second panel's size, or the default when it is hidden. */
export function writeLayout(sizes: number[]): void {
  const right = sizes.length >= 2 ? sizes[1] : DEFAULT_RIGHT_WIDTH;
  writeStorage(STORAGE_KEYS.layout, JSON.stringify({ right }));
}
