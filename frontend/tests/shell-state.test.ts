import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readRightWidth, readStorage, STORAGE_KEYS, writeLayout, writeStorage } from '@/lib/storage';
import { isThemeShortcut, readStoredTheme, toggledTheme } from '@/theme/theme';

async function freshViewStore() {
  vi.resetModules();
  return (await import('@/stores/view')).useViewStore;
}

describe('view store', () => {
  it.each([
    [null, 'learn'],
    ['catalog', 'catalog'],
    ['venv', 'venv'],
    ['authoring', 'authoring'],
    ['settings', 'settings'],
    ['Catalog', 'learn'],
    ['"catalog"', 'learn'],
    ['', 'learn'],
  ])('starts from the stored view %j as %s', async (stored, view) => {
    if (stored !== null) localStorage.setItem(STORAGE_KEYS.view, stored);
    const store = await freshViewStore();
    expect(store.getState()).toMatchObject({ view, viewBeforeSettings: 'learn' });
  });

  it('a stored "settings" returns to the learn view', async () => {
    localStorage.setItem(STORAGE_KEYS.view, 'settings');
    const store = await freshViewStore();
    store.getState().returnFromSettings();
    expect(store.getState().view).toBe('learn');
  });

  it('settings opened from the catalog return to it and are never stored', async () => {
    const store = await freshViewStore();
    store.getState().setView('catalog');
    expect(localStorage.getItem(STORAGE_KEYS.view)).toBe('catalog');
    store.getState().goToSettings();
    store.getState().goToSettings();
    expect(store.getState()).toMatchObject({ view: 'settings', viewBeforeSettings: 'catalog' });
    expect(localStorage.getItem(STORAGE_KEYS.view)).toBe('catalog');
    store.getState().returnFromSettings();
    expect(store.getState().view).toBe('catalog');
    expect(localStorage.getItem(STORAGE_KEYS.view)).toBe('catalog');
  });

  it('works on when the storage throws', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    const store = await freshViewStore();
    expect(store.getState().view).toBe('learn');
    store.getState().setView('venv');
    expect(store.getState().view).toBe('venv');
    expect(readStorage(STORAGE_KEYS.theme)).toBeNull();
    expect(() => writeStorage(STORAGE_KEYS.theme, 'dark')).not.toThrow();
    expect(readStoredTheme()).toBe('system');
    expect(readRightWidth()).toBe(25);
  });
});

describe('right panel width', () => {
  it.each([
    [undefined, 25],
    ['{"right":30}', 30],
    ['{"right":10}', 10],
    ['{"right":45}', 45],
    ['{"right":9.99}', 25],
    ['{"right":50}', 25],
    ['{"right":"30"}', 25],
    ['{}', 25],
    ['null', 25],
    ['not json', 25],
  ])('stored %s opens the panel at %d', (stored, width) => {
    if (stored !== undefined) localStorage.setItem(STORAGE_KEYS.layout, stored);
    expect(readRightWidth()).toBe(width);
  });

  it('remembers the second panel, and 25 when the group has one panel', () => {
    writeLayout([62.5, 37.5]);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.layout)!)).toEqual({ right: 37.5 });
    writeLayout([100]);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.layout)!)).toEqual({ right: 25 });
  });
});

describe('theme', () => {
  function setSystemDark(dark: boolean) {
    vi.spyOn(window, 'matchMedia').mockImplementation(
      (query) => ({ matches: dark, media: query, addEventListener() {}, removeEventListener() {} }) as never,
    );
  }

  it.each([
    ['dark', 'dark'],
    ['light', 'light'],
    ['system', 'system'],
    ['Dark', 'system'],
    [null, 'system'],
  ])('stored theme %j reads as %s', (stored, theme) => {
    if (stored !== null) localStorage.setItem(STORAGE_KEYS.theme, stored);
    expect(readStoredTheme()).toBe(theme);
  });

  it.each([
    ['dark', false, 'light'],
    ['light', true, 'dark'],
    ['system', true, 'light'],
    ['system', false, 'dark'],
  ] as const)('"d" turns %s (system dark: %s) into %s', (theme, systemDark, next) => {
    setSystemDark(systemDark);
    expect(toggledTheme(theme)).toBe(next);
  });

  describe('shortcut', () => {
    let field: HTMLElement;
    beforeEach(() => {
      document.body.innerHTML = `
        <input id="input"><textarea id="textarea"></textarea><select id="select"></select>
        <div contenteditable="true"><span id="inside-editable">x</span></div>
        <div contenteditable="false"><span id="not-editable">x</span></div>
        <button id="button">b</button>`;
    });
    afterEach(() => {
      document.body.innerHTML = '';
    });

    const press = (targetId: string, init: KeyboardEventInit) => {
      field = document.getElementById(targetId)!;
      let result = false;
      field.addEventListener('keydown', (e) => (result = isThemeShortcut(e)), { once: true });
      field.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, ...init }));
      return result;
    };

    it.each([
      ['button', { key: 'd' }, true],
      ['button', { key: 'D', shiftKey: true }, true],
      ['not-editable', { key: 'd' }, true],
      ['button', { key: 'd', repeat: true }, false],
      ['button', { key: 'd', ctrlKey: true }, false],
      ['button', { key: 'd', altKey: true }, false],
      ['button', { key: 'd', metaKey: true }, false],
      ['button', { key: 'e' }, false],
      ['input', { key: 'd' }, false],
      ['textarea', { key: 'd' }, false],
      ['select', { key: 'd' }, false],
      ['inside-editable', { key: 'd' }, false],
    ])('on #%s with %j toggles: %s', (target, init, expected) => {
      expect(press(target, init)).toBe(expected);
    });
  });
});
