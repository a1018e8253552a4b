// The lecture's timeline: one segment per slide, its length from the narration or the slide's duration.
import type { LectureSlide } from './types';

export const DEFAULT_SLIDE_MS = 8000;
/** Automatic reloads of a slide image that resolves but fails to load, before its error block shows. */
export const IMAGE_AUTO_RETRIES = 3;

export interface SlideAssets {
  imageUrl: string | null;
  imageError: string | null;
  /** The narration's path resolved. */
  audioResolved: boolean;
  audioUrl: string | null;
  audioError: string | null;
  /** Length read from the narration file's metadata. */
  audioMs: number | null;
}

export const EMPTY_ASSETS: SlideAssets = {
  imageUrl: null,
  imageError: null,
  audioResolved: false,
  audioUrl: null,
  audioError: null,
  audioMs: null,
};

export interface TimelineSegment {
  slideIndex: number;
  startMs: number;
  lenMs: number;
  hasAudio: boolean;
  durationKnown: boolean;
  imagePath: string;
  imageUrl: string | null;
  imageError: string | null;
  audioPath: string | null;
  audioUrl: string | null;
  audioError: string | null;
}

const fallbackMs = (slide: LectureSlide) =>
  typeof slide.durationSeconds === 'number' ? slide.durationSeconds * 1000 : DEFAULT_SLIDE_MS;

export function timelineSegments(slides: LectureSlide[], assets: SlideAssets[]): TimelineSegment[] {
  let startMs = 0;
  return slides.map((slide, slideIndex) => {
    const a = assets[slideIndex] ?? EMPTY_ASSETS;
    const hasAudio = !!slide.audioPath && a.audioResolved;
    const durationKnown = hasAudio && a.audioMs !== null;
    let lenMs: number;
    if (!slide.audioPath) lenMs = fallbackMs(slide);
    else if (a.audioError !== null) lenMs = 0;
    else lenMs = durationKnown ? a.audioMs! : fallbackMs(slide);
    const segment: TimelineSegment = {
      slideIndex,
      startMs,
      lenMs,
      hasAudio,
      durationKnown,
      imagePath: slide.imagePath,
      imageUrl: a.imageUrl,
      imageError: a.imageError,
      audioPath: slide.audioPath ?? null,
      audioUrl: hasAudio ? a.audioUrl : null,
      audioError: a.audioError,
    };
    startMs += lenMs;
    return segment;
  });
}

export function totalMs(segments: TimelineSegment[]): number {
  return segments.reduce((sum, s) => sum + s.lenMs, 0);
}

/** The slide and offset of a global position: the first slide that ends after it, else the last. */
export function locate(segments: TimelineSegment[], ms: number): { index: number; offsetMs: number } {
  const clamped = Math.min(Math.max(ms, 0), totalMs(segments));
  let index = segments.findIndex((s) => s.startMs + s.lenMs > clamped);
  if (index < 0) index = segments.length - 1;
  const segment = segments[index];
  return { index, offsetMs: Math.min(Math.max(clamped - segment.startMs, 0), segment.lenMs) };
}

/** The slide a drag position previews: the first that ends at or after it, else the last. */
export function previewSlide(segments: TimelineSegment[], ms: number): number {
  const index = segments.findIndex((s) => s.startMs + s.lenMs >= ms);
  return index < 0 ? segments.length - 1 : index;
}

/** Milliseconds as whole minutes and two-digit seconds. */
export function msClock(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

/** The saved slide index, when it is a slide after the first. */
export function savedSlideIndex(saved: string | null, count: number): number {
  if (saved === null || saved.trim() === '') return 0;
  const n = Number(saved);
  return Number.isInteger(n) && n > 0 && n < count ? n : 0;
}
