import CircleAlert from 'lucide-react/icons/circle-alert';
import Loader from 'lucide-react/icons/loader-circle';
import Pause from 'lucide-react/icons/pause';
import Play from 'lucide-react/icons/play';
import Volume2 from 'lucide-react/icons/volume-2';
import VolumeX from 'lucide-react/icons/volume-x';
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent } from 'react';
import { Button } from '@/components/ui/button';
import { Markdown } from '@/lazy';
import { readStorage, writeStorage } from '@/lib/storage';
import { failureText } from '@/lib/utils';
import {
  EMPTY_ASSETS,
  IMAGE_AUTO_RETRIES,
  locate,
  msClock,
  previewSlide,
  savedSlideIndex,
  timelineSegments,
  totalMs,
  type SlideAssets,
} from './lecture';
import { assetUrl, mediaBlobUrl, resolveAssetPath } from './media';
import type { LectureSegment } from './types';

export const lectureProgressKey = (stageId: string) => `calivorn-self-teaching:lecture-progress:${stageId}`;

export interface LectureState {
  slideIndex: number;
  offsetMs: number;
  playing: boolean;
  muted: boolean;
  imageUrl: string | null;
  imageError: string | null;
}

export interface SeekRequest {
  index: number;
  nonce: number;
}

interface LecturePlayerProps {
  lecture: LectureSegment;
  stageId: string;
  courseId: string;
  seekRequest: SeekRequest | null;
  onStartAnswering: () => void;
  onFinished: () => void;
  onActivity: () => void;
  onStateChange: (state: LectureState) => void;
}

const TICK_MS = 250;

export function LecturePlayer({
  lecture,
  stageId,
  courseId,
  seekRequest,
  onStartAnswering,
  onFinished,
  onActivity,
  onStateChange,
}: LecturePlayerProps) {
  const slides = useMemo(() => lecture.slides ?? [], [lecture]);
  const [assets, setAssets] = useState<SlideAssets[]>(() => slides.map(() => EMPTY_ASSETS));
  const [imageRetries, setImageRetries] = useState<number[]>(() => slides.map(() => 0));
  const autoRetries = useRef<number[]>([]);
  const [slideIndex, setSlideIndex] = useState(() => savedSlideIndex(readStorage(lectureProgressKey(stageId)), slides.length));
  const [offsetMs, setOffsetMs] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [muted, setMuted] = useState(true);
  const [seeks, setSeeks] = useState(0);
  const [dragMs, setDragMs] = useState<number | null>(null);
  const audio = useRef<HTMLAudioElement | null>(null);
  const generation = useRef(0);

  const segments = useMemo(() => timelineSegments(slides, assets), [slides, assets]);
  const total = totalMs(segments);
  const current = segments[slideIndex];

  const patch = useCallback((index: number, change: Partial<SlideAssets>) => {
    setAssets((all) => all.map((a, i) => (i === index ? { ...a, ...change } : a)));
  }, []);

  // Latest values for the callbacks of timers and media events.
  const live = useRef({ segments, slideIndex, offsetMs, playing, muted, onActivity, onFinished });
  live.current = { segments, slideIndex, offsetMs, playing, muted, onActivity, onFinished };

  const resolveImage = useCallback(
    (index: number, gen: number) => {
      const slide = slides[index];
      resolveAssetPath(courseId, slide.imagePath).then(
        (path) => gen === generation.current && patch(index, { imageUrl: assetUrl(path), imageError: null }),
        (reason: unknown) => gen === generation.current && patch(index, { imageError: failureText(reason) }),
      );
    },
    [slides, courseId, patch],
  );

  // Every slide's files, whenever the lecture or the course changes; late answers are dropped.
  useEffect(() => {
    const gen = ++generation.current;
    setAssets(slides.map(() => EMPTY_ASSETS));
    setImageRetries(slides.map(() => 0));
    autoRetries.current = slides.map(() => 0);
    const probes: HTMLAudioElement[] = [];
    // Narrations in memory, released with this lecture (also those that arrive after it).
    const blobs: string[] = [];
    let released = false;
    const probe = (index: number, url: string) => {
      const element = new Audio();
      probes.push(element);
      element.preload = 'metadata';
      element.onloadedmetadata = () => {
        if (gen !== generation.current) return;
        const d = element.duration;
        patch(index, { audioUrl: url, audioMs: Number.isFinite(d) && d > 0 ? d * 1000 : null });
      };
      element.onerror = () => gen === generation.current && patch(index, { audioUrl: url });
      element.src = url;
    };
    slides.forEach((slide, index) => {
      resolveImage(index, gen);
      if (!slide.audioPath) return;
      resolveAssetPath(courseId, slide.audioPath).then(
        (path) => {
          if (gen !== generation.current) return;
          const url = assetUrl(path);
          patch(index, { audioResolved: true });
          if (typeof Audio === 'undefined') {
            patch(index, { audioUrl: url });
            return;
          }
          // The web view plays no custom-scheme URL: the narration is fetched whole and played from memory.
          mediaBlobUrl(url).then(
            (blobUrl) => {
              if (released) URL.revokeObjectURL(blobUrl);
              else {
                blobs.push(blobUrl);
                probe(index, blobUrl);
              }
            },
            (reason: unknown) => {
              console.warn('[lecture] narration failed to load:', reason);
              if (gen === generation.current) patch(index, { audioUrl: url });
            },
          );
        },
        (reason: unknown) => gen === generation.current && patch(index, { audioError: failureText(reason) }),
      );
    });
    return () => {
      for (const element of probes) {
        element.onloadedmetadata = null;
        element.onerror = null;
        element.removeAttribute('src');
      }
      released = true;
      for (const blobUrl of blobs) URL.revokeObjectURL(blobUrl);
    };
  }, [slides, courseId, resolveImage, patch]);

  // The one playback element.
  useEffect(() => {
    const element = typeof Audio === 'undefined' ? null : new Audio();
    if (element) element.preload = 'auto';
    audio.current = element;
    return () => {
      element?.pause();
      element?.removeAttribute('src');
      audio.current = null;
    };
  }, []);

  useEffect(() => {
    writeStorage(lectureProgressKey(stageId), String(slideIndex));
  }, [stageId, slideIndex]);

  const advance = useCallback(() => {
    const { segments: segs, slideIndex: index } = live.current;
    if (index < segs.length - 1) {
      setSlideIndex(index + 1);
      setOffsetMs(0);
    } else {
      setPlaying(false);
      setOffsetMs(segs[index]?.lenMs ?? 0);
      audio.current?.pause();
      live.current.onFinished();
    }
    live.current.onActivity();
  }, []);

  // Narrated slide: the element plays the narration and drives the offset.
  const startedSeeks = useRef(-1);
  const audioUrl = current?.audioUrl ?? null;
  useEffect(() => {
    const element = audio.current;
    if (!playing || !audioUrl || !element) return;
    const differs = element.getAttribute('src') !== audioUrl;
    if (differs) element.src = audioUrl;
    element.muted = live.current.muted;
    if (differs || startedSeeks.current !== seeks) {
      const segment = live.current.segments[live.current.slideIndex];
      element.currentTime = Math.min(live.current.offsetMs, segment?.lenMs ?? 0) / 1000;
    }
    startedSeeks.current = seeks;
    const onTime = () => {
      setOffsetMs(element.currentTime * 1000);
      live.current.onActivity();
    };
    element.addEventListener('timeupdate', onTime);
    element.addEventListener('ended', advance);
    element.play().catch(() => setPlaying(false));
    return () => {
      element.removeEventListener('timeupdate', onTime);
      element.removeEventListener('ended', advance);
      element.pause();
    };
  }, [playing, audioUrl, slideIndex, seeks, advance]);

  useEffect(() => {
    if (audio.current) audio.current.muted = muted;
  }, [muted]);

  // Slide without narration: a clock moves the offset.
  useEffect(() => {
    if (!playing || audioUrl) return;
    const timer = setInterval(() => {
      const { segments: segs, slideIndex: index, offsetMs: offset } = live.current;
      const len = segs[index]?.lenMs ?? 8000;
      const next = offset + TICK_MS;
      if (next >= len) advance();
      else {
        live.current.offsetMs = next;
        setOffsetMs(next);
        live.current.onActivity();
      }
    }, TICK_MS);
    return () => clearInterval(timer);
  }, [playing, audioUrl, slideIndex, advance]);

  const play = () => {
    setMuted(false);
    setPlaying(true);
    onActivity();
  };
  const pause = () => {
    setPlaying(false);
    audio.current?.pause();
  };

  const seek = useCallback(
    (ms: number) => {
      const segs = live.current.segments;
      if (segs.length === 0) return;
      const { index, offsetMs: offset } = locate(segs, ms);
      setSlideIndex(index);
      setOffsetMs(offset);
      live.current.offsetMs = offset;
      setSeeks((n) => n + 1);
      const element = audio.current;
      const url = segs[index].audioUrl;
      if (element && url) {
        if (element.getAttribute('src') !== url) element.src = url;
        element.currentTime = offset / 1000;
      }
      live.current.onActivity();
    },
    [],
  );

  const goTo = useCallback(
    (index: number) => {
      const segs = live.current.segments;
      if (segs.length === 0) return;
      seek(segs[Math.min(Math.max(index, 0), segs.length - 1)].startMs);
    },
    [seek],
  );

  const finish = () => {
    try {
      window.localStorage.removeItem(lectureProgressKey(stageId));
    } catch {
      // storage unavailable
    }
    pause();
  };

  const retryImage = useCallback(
    (index: number) => {
      setImageRetries((all) => all.map((n, i) => (i === index ? n + 1 : n)));
      resolveImage(index, generation.current);
    },
    [resolveImage],
  );

  // A seek request of the automation bridge, once per nonce.
  const seenNonce = useRef<number | null>(null);
  useEffect(() => {
    if (!seekRequest || seekRequest.nonce === seenNonce.current) return;
    seenNonce.current = seekRequest.nonce;
    goTo(seekRequest.index);
  }, [seekRequest, goTo]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'ArrowRight') {
        event.preventDefault();
        goTo(live.current.slideIndex + 1);
      } else if (event.key === 'ArrowLeft') {
        event.preventDefault();
        goTo(live.current.slideIndex - 1);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [goTo]);

  useEffect(() => {
    onStateChange({
      slideIndex,
      offsetMs,
      playing,
      muted,
      imageUrl: current?.imageUrl ?? null,
      imageError: current?.imageError ?? null,
    });
  }, [slideIndex, offsetMs, playing, muted, current?.imageUrl, current?.imageError, onStateChange]);

  const globalMs = current ? current.startMs + Math.min(offsetMs, current.lenMs) : 0;
  const shownMs = dragMs ?? globalMs;
  const shownIndex = dragMs !== null ? previewSlide(segments, dragMs) : slideIndex;
  const shown = segments[shownIndex];
  const slide = slides[shownIndex];

  // An image that fails to load is reloaded (a bounded number of times) once no drag preview is active.
  const [brokenImage, setBrokenImage] = useState<number | null>(null);
  useEffect(() => {
    if (brokenImage === null || dragMs !== null) return;
    setBrokenImage(null);
    const count = autoRetries.current[brokenImage] ?? 0;
    if (count >= IMAGE_AUTO_RETRIES) {
      patch(brokenImage, { imageError: 'image failed to load' });
      return;
    }
    autoRetries.current[brokenImage] = count + 1;
    retryImage(brokenImage);
  }, [brokenImage, dragMs, patch, retryImage]);
  const onImageFailed = () => setBrokenImage(shownIndex);

  const manualRetry = (index: number) => {
    autoRetries.current[index] = 0;
    retryImage(index);
  };

  return (
    <div data-testid="lecture-player" className="flex h-full min-h-0 flex-col">
      <div className="relative flex min-h-0 flex-1 items-center justify-center bg-muted/40">
        {shown?.imageError ? (
          <div role="alert" className="flex flex-col items-center gap-2 text-sm">
            <CircleAlert className="size-8 text-destructive" />
            <p>第 {shownIndex + 1} 张讲解图无法加载。</p>
            <Button size="sm" variant="outline" onClick={() => manualRetry(shownIndex)}>
              重试
            </Button>
          </div>
        ) : shown?.imageUrl ? (
          <img
            key={`${shownIndex}-${imageRetries[shownIndex] ?? 0}`}
            src={shown.imageUrl}
            alt={`讲解图 ${shownIndex + 1}`}
            draggable={false}
            className="max-h-full max-w-full object-contain"
            onError={onImageFailed}
          />
        ) : (
          <Loader className="size-6 animate-spin text-muted-foreground" />
        )}
      </div>
      {slide?.caption && (
        <div data-testid="lecture-caption" className="max-h-40 overflow-auto border-t border-border px-4 py-2">
          <Markdown content={slide.caption} />
        </div>
      )}
      <Timeline
        segments={segments.map((s) => s.startMs)}
        total={total}
        shownMs={shownMs}
        shownIndex={shownIndex}
        dragging={dragMs !== null}
        playing={playing}
        muted={muted}
        onPlay={play}
        onPause={pause}
        onToggleMute={() => setMuted((m) => !m)}
        onDrag={setDragMs}
        onRelease={(ms) => {
          setDragMs(null);
          seek(ms);
        }}
      />
      <div data-toast-clear className="flex items-center gap-2 border-t border-border px-3 py-2 text-sm">
        <Button size="sm" variant="outline" disabled={slideIndex <= 0} onClick={() => goTo(slideIndex - 1)}>
          上一张
        </Button>
        <span data-testid="lecture-counter">
          第 {slideIndex + 1} / {slides.length} 张
        </span>
        <Button
          size="sm"
          variant="outline"
          disabled={slideIndex >= slides.length - 1}
          onClick={() => goTo(slideIndex + 1)}
        >
          下一张
        </Button>
        <Button
          size="sm"
          className="ml-auto"
          onClick={() => {
            finish();
            onStartAnswering();
          }}
        >
          开始答题
        </Button>
      </div>
    </div>
  );
}

interface TimelineProps {
  segments: number[];
  total: number;
  shownMs: number;
  shownIndex: number;
  dragging: boolean;
  playing: boolean;
  muted: boolean;
  onPlay: () => void;
  onPause: () => void;
  onToggleMute: () => void;
  onDrag: (ms: number) => void;
  onRelease: (ms: number) => void;
}

function Timeline({
  segments,
  total,
  shownMs,
  shownIndex,
  dragging,
  playing,
  muted,
  onPlay,
  onPause,
  onToggleMute,
  onDrag,
  onRelease,
}: TimelineProps) {
  const bar = useRef<HTMLDivElement>(null);
  const dragAt = useRef<number | null>(null);
  const fraction = total > 0 ? Math.min(shownMs / total, 1) : 0;

  const positionOf = (event: PointerEvent) => {
    const rect = bar.current!.getBoundingClientRect();
    const f = rect.width > 0 ? (event.clientX - rect.left) / rect.width : 0;
    return Math.min(Math.max(f, 0), 1) * total;
  };

  return (
    <div data-testid="lecture-timeline" data-toast-clear className="flex items-center gap-3 border-t border-border px-3 py-2">
      <Button
        size="icon-sm"
        variant="ghost"
        aria-label={playing ? '暂停' : '播放'}
        title={playing ? '暂停' : '播放（点击后开启声音）'}
        onClick={playing ? onPause : onPlay}
      >
        {playing ? <Pause /> : <Play />}
      </Button>
      <div
        ref={bar}
        data-testid="lecture-timeline-bar"
        className="relative h-4 flex-1 cursor-pointer touch-none"
        onPointerDown={(e) => {
          e.currentTarget.setPointerCapture?.(e.pointerId);
          dragAt.current = positionOf(e);
          onDrag(dragAt.current);
        }}
        onPointerMove={(e) => {
          if (dragAt.current === null) return;
          dragAt.current = positionOf(e);
          onDrag(dragAt.current);
        }}
        onPointerUp={(e) => {
          if (dragAt.current === null) return;
          const ms = positionOf(e);
          dragAt.current = null;
          onRelease(ms);
        }}
      >
        <div className="absolute inset-x-0 top-1/2 h-1 -translate-y-1/2 rounded bg-muted" />
        <div
          data-testid="lecture-timeline-fill"
          className="absolute top-1/2 left-0 h-1 -translate-y-1/2 rounded bg-primary"
          style={{ width: `${fraction * 100}%` }}
        />
        {segments.map((start, i) =>
          start > 0 && total > 0 ? (
            <div
              key={i}
              data-testid="lecture-timeline-tick"
              className={`absolute top-1/2 h-2 w-px -translate-y-1/2 ${shownMs >= start ? 'bg-foreground' : 'bg-muted-foreground/50'}`}
              style={{ left: `${(start / total) * 100}%` }}
            />
          ) : null,
        )}
        <div
          data-testid="lecture-timeline-handle"
          className="absolute top-1/2 size-3 -translate-x-1/2 -translate-y-1/2 rounded-full border border-primary bg-background"
          style={{ left: `${fraction * 100}%` }}
        >
          {dragging && (
            <div
              data-testid="lecture-timeline-tooltip"
              className="absolute bottom-4 left-1/2 -translate-x-1/2 rounded bg-foreground px-2 py-0.5 text-xs whitespace-nowrap text-background"
            >
              第 {shownIndex + 1} 张 · {msClock(shownMs)}
            </div>
          )}
        </div>
      </div>
      <span data-testid="lecture-time" className="text-xs tabular-nums">
        {msClock(shownMs)} / {msClock(total)}
      </span>
      <Button
        size="icon-sm"
        variant="ghost"
        aria-label={muted ? '取消静音' : '静音'}
        title={muted ? '取消静音' : '静音'}
        onClick={onToggleMute}
      >
        {muted ? <VolumeX /> : <Volume2 />}
      </Button>
    </div>
  );
}
