import type { Locator, Page } from 'playwright-core';

/**
 * Colour helpers run inside the page: any CSS colour (oklch included) is resolved through a canvas into
 * sRGB, and contrast is the WCAG ratio of relative luminances.
 */
function installColourTools() {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 1;
  const ctx = canvas.getContext('2d', { willReadFrequently: true })!;
  const rgba = (css: string): [number, number, number, number] => {
    ctx.clearRect(0, 0, 1, 1);
    ctx.fillStyle = '#000';
    ctx.fillStyle = css;
    ctx.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
    return [r, g, b, a / 255];
  };
  const over = (top: number[], bottom: number[]) =>
    [0, 1, 2].map((i) => top[i] * top[3] + bottom[i] * (1 - top[3])).concat(1);
  // The colour shown behind an element: its own and its ancestors' backgrounds, composited down to white.
  const backdrop = (el: Element | null): number[] => {
    const layers: number[][] = [];
    for (let e = el; e; e = e.parentElement) {
      const c = rgba(getComputedStyle(e).backgroundColor);
      if (c[3] > 0) layers.push(c);
      if (c[3] >= 1) break;
    }
    return layers.reduceRight((below, layer) => over(layer, below), [255, 255, 255, 1]);
  };
  const luminance = (c: number[]) => {
    const [r, g, b] = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const contrast = (a: number[], b: number[]) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  // The colour of the widest solid box shadow (the focus ring), or null without one.
  const ringColour = (el: Element): string | null => {
    const shadows = getComputedStyle(el).boxShadow.split(/,(?![^(]*\))/);
    let best: { colour: string; spread: number } | null = null;
    for (const shadow of shadows) {
      const colour = shadow.match(/^\s*((?:rgba?|oklch|oklab|lab|lch|color|hsla?)\([^)]*\)|#[0-9a-f]+)/i)?.[1];
      const lengths = [...shadow.replace(colour ?? '', '').matchAll(/(-?[\d.]+)px/g)].map((m) => Number(m[1]));
      const spread = lengths[3] ?? 0;
      if (colour && spread > 0 && rgba(colour)[3] > 0 && (!best || spread > best.spread)) best = { colour, spread };
    }
    return best?.colour ?? null;
  };
  (window as unknown as { __colour: unknown }).__colour = { rgba, over, backdrop, contrast, ringColour };
}

interface ColourTools {
  rgba(css: string): number[];
  over(top: number[], bottom: number[]): number[];
  backdrop(el: Element | null): number[];
  contrast(a: number[], b: number[]): number;
  ringColour(el: Element): string | null;
}

declare global {
  interface Window {
    __colour: ColourTools;
  }
}

export async function withColourTools(page: Page): Promise<void> {
  await page.evaluate(installColourTools);
}

/**
 * Contrast of each highlighted token inside `root` against the background it is drawn on, as
 * {class, text, ratio} rows.
 */
export function tokenContrasts(root: Locator): Promise<{ cls: string; text: string; ratio: number }[]> {
  return root.evaluate((el) =>
    [...el.querySelectorAll('pre [class*="hljs-"]')].map((token) => {
      const { rgba, over, backdrop, contrast } = window.__colour;
      const bg = backdrop(token);
      const fg = over(rgba(getComputedStyle(token).color), bg);
      return { cls: token.className, text: (token.textContent ?? '').slice(0, 20), ratio: contrast(fg, bg) };
    }),
  );
}

/** Contrast of an element's focus ring against the background around the element. */
export function ringContrast(target: Locator): Promise<number | null> {
  return target.evaluate((el) => {
    const { rgba, over, backdrop, contrast, ringColour } = window.__colour;
    const ring = ringColour(el);
    if (!ring) return null;
    const around = backdrop(el.parentElement);
    return contrast(over(rgba(ring), around), around);
  });
}

/** The focus ring's contrast once the ring is drawn: it is read again for up to `timeoutMs` while absent. */
export async function settledRingContrast(target: Locator, timeoutMs = 2000): Promise<number | null> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const ratio = await ringContrast(target);
    if (ratio !== null || Date.now() > end) return ratio;
    await target.page().waitForTimeout(50);
  }
}
