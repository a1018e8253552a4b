import { readStorage, STORAGE_KEYS } from '@/lib/storage';

export type Theme = 'dark' | 'light' | 'system';
export type Scheme = 'dark' | 'light';

export const DEFAULT_THEME: Theme = 'system';
const DARK_QUERY = '(prefers-color-scheme: dark)';
const NO_TRANSITIONS = '*,*::before,*::after{-webkit-transition:none!important;transition:none!important}';

export function isTheme(value: unknown): value is Theme {
  return value === 'dark' || value === 'light' || value === 'system';
}

export function readStoredTheme(key: string = STORAGE_KEYS.theme): Theme {
  const stored = readStorage(key);
  return isTheme(stored) ? stored : DEFAULT_THEME;
}

export function systemScheme(): Scheme {
  try {
    return window.matchMedia(DARK_QUERY).matches ? 'dark' : 'light';
  } catch {
    return 'light';
  }
}

export function effectiveScheme(theme: Theme): Scheme {
  return theme === 'system' ? systemScheme() : theme;
}

/** The theme that the "d" shortcut switches to. */
export function toggledTheme(theme: Theme): Scheme {
  return effectiveScheme(theme) === 'dark' ? 'light' : 'dark';
}

/** Puts the scheme's class on the document element with transitions suppressed while it switches. */
export function applyTheme(theme: Theme): void {
  const root = document.documentElement;
  const style = document.createElement('style');
  style.appendChild(document.createTextNode(NO_TRANSITIONS));
  document.head.appendChild(style);

  root.classList.remove('light', 'dark');
  root.classList.add(effectiveScheme(theme));

  window.getComputedStyle(document.body).opacity;
  requestAnimationFrame(() => requestAnimationFrame(() => style.remove()));
}

export function watchSystemScheme(onChange: () => void): () => void {
  let query: MediaQueryList;
  try {
    query = window.matchMedia(DARK_QUERY);
  } catch {
    return () => {};
  }
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}

/** Whether a key press should toggle the theme: a plain, non-repeated "d" outside any text entry. */
export function isThemeShortcut(event: KeyboardEvent): boolean {
  if (event.key !== 'd' && event.key !== 'D') return false;
  if (event.repeat || event.ctrlKey || event.altKey || event.metaKey) return false;
  const target = event.target;
  if (target instanceof Element) {
    if (target.closest('input, textarea, select, [contenteditable]:not([contenteditable="false"])')) return false;
    if (target instanceof HTMLElement && target.isContentEditable) return false;
  }
  return true;
}
