import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useState, type ReactNode } from 'react';
import { STORAGE_KEYS, writeStorage } from '@/lib/storage';
import {
  applyTheme,
  DEFAULT_THEME,
  isTheme,
  isThemeShortcut,
  readStoredTheme,
  toggledTheme,
  watchSystemScheme,
  type Theme,
} from './theme';

interface ThemeContextValue {
  theme: Theme;
  setTheme: (theme: Theme) => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

export function ThemeProvider({
  children,
  storageKey = STORAGE_KEYS.theme,
}: {
  children: ReactNode;
  storageKey?: string;
}) {
  const [theme, setThemeState] = useState<Theme>(() => readStoredTheme(storageKey));

  const setTheme = useCallback(
    (next: Theme) => {
      writeStorage(storageKey, next);
      setThemeState(next);
    },
    [storageKey],
  );

  // Applied before the browser paints, so that the first frame already has the right scheme.
  useLayoutEffect(() => {
    applyTheme(theme);
    if (theme !== 'system') return;
    return watchSystemScheme(() => applyTheme('system'));
  }, [theme]);

  // Another document of the same origin changed the theme.
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key !== storageKey) return;
      setThemeState(isTheme(event.newValue) ? event.newValue : DEFAULT_THEME);
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, [storageKey]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (isThemeShortcut(event)) setTheme(toggledTheme(theme));
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [theme, setTheme]);

  const value = useMemo(() => ({ theme, setTheme }), [theme, setTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error('useTheme must be used inside ThemeProvider');
  return value;
}
