import { cleanup, configure } from '@testing-library/react';
import { afterEach, vi } from 'vitest';

// What waitFor and the findBy queries wait for may be a lazily fetched part, slow to transform on a busy machine.
configure({ asyncUtilTimeout: 10_000 });

// jsdom has no media queries; tests that need a dark system scheme replace this.
if (!window.matchMedia) {
  window.matchMedia = vi.fn((query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addEventListener: () => {},
    removeEventListener: () => {},
    addListener: () => {},
    removeListener: () => {},
    dispatchEvent: () => false,
  })) as unknown as typeof window.matchMedia;
}

afterEach(() => {
  cleanup();
  localStorage.clear();
  document.documentElement.className = '';
});
