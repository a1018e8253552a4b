import CircleAlert from 'lucide-react/icons/circle-alert';
import Pause from 'lucide-react/icons/pause';
import Play from 'lucide-react/icons/play';
import Volume2 from 'lucide-react/icons/volume-2';
import { useEffect, useRef, useState } from 'react';
import { Button } from '@/components/ui/button';
import { readStorage, writeStorage } from '@/lib/storage';
import { msClock } from './lecture';
import { assetUrl, streamVideo } from './media';
import type { StageQuestion, VideoCheckpoint } from './types';

export const videoProgressKey = (stageId: string) => `calivorn-self-teaching:video-progress:${stageId}`;

const clockText = (seconds: number) => msClock(Number.isFinite(seconds) ? seconds * 1000 : 0);

interface VideoPlayerProps {
  sourcePath: string;
  checkpoints: VideoCheckpoint[];
  stageId: string;
  onCheckpoint: (checkpoint: VideoCheckpoint) => void;
  onEnded: () => void;
  onActivityChange: (active: boolean) => void;
}

export function VideoPlayer({ sourcePath, checkpoints, stageId, onCheckpoint, onEnded, onActivityChange }: VideoPlayerProps) {
  const video = useRef<HTMLVideoElement>(null);
  const fired = useRef(new Set<number>());
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const [duration, setDuration] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [generation, setGeneration] = useState(0);
  const url = assetUrl(sourcePath);

  useEffect(() => {
    const element = video.current;
    if (!element) return;
    return streamVideo(element, url, (reason) => {
      console.error('[video] streaming failed:', reason);
      setPlaying(false);
      setError('视频加载失败：网络不可用或课程视频资源地址无法访问。');
    });
  }, [url, generation]);

  const play = () => {
    void video.current?.play().catch(() => setPlaying(false));
    setPlaying(true);
  };
  const pause = () => {
    video.current?.pause();
    setPlaying(false);
    onActivityChange(false);
  };

  const onLoadedMetadata = () => {
    const element = video.current!;
    setDuration(Number.isFinite(element.duration) ? element.duration : 0);
    const saved = Number(readStorage(videoProgressKey(stageId)) ?? '');
    if (Number.isFinite(saved) && saved > 0) element.currentTime = saved;
    setError(null);
  };

  const onTimeUpdate = () => {
    const element = video.current!;
    const t = element.currentTime;
    setPosition(t);
    if (Number.isFinite(element.duration)) setDuration(element.duration);
    writeStorage(videoProgressKey(stageId), String(t));
    if (!element.paused) onActivityChange(true);
    for (const checkpoint of checkpoints) {
      if (fired.current.has(checkpoint.timestamp)) continue;
      if (t >= checkpoint.timestamp && t < checkpoint.timestamp + 1) {
        fired.current.add(checkpoint.timestamp);
        if (checkpoint.type === 'pause_for_question') {
          element.pause();
          setPlaying(false);
          onCheckpoint(checkpoint);
        }
      }
    }
  };

  const onMediaEnded = () => {
    setPlaying(false);
    fired.current.clear();
    try {
      window.localStorage.removeItem(videoProgressKey(stageId));
    } catch {
      // storage unavailable
    }
    onActivityChange(false);
    onEnded();
  };

  if (error) {
    return (
      <MediaProblem
        text={error}
        onRetry={() => {
          setError(null);
          setGeneration((g) => g + 1);
        }}
        onSkip={onEnded}
      />
    );
  }

  return (
    <div data-testid="video-player" className="flex h-full min-h-0 flex-col bg-black">
      <video
        key={generation}
        ref={video}
        data-testid="stage-video"
        className="min-h-0 flex-1 cursor-pointer object-contain"
        playsInline
        onClick={() => (playing ? pause() : play())}
        onLoadedMetadata={onLoadedMetadata}
        onTimeUpdate={onTimeUpdate}
        onEnded={onMediaEnded}
        onError={() => {
          setPlaying(false);
          setError('视频加载失败：网络不可用或课程视频资源地址无法访问。');
        }}
      />
      <div className="flex items-center gap-2 bg-background/95 px-3 py-1.5 text-xs">
        <Button size="icon-sm" variant="ghost" aria-label={playing ? '暂停' : '播放'} onClick={() => (playing ? pause() : play())}>
          {playing ? <Pause /> : <Play />}
        </Button>
        <span data-testid="video-position" className="tabular-nums">{clockText(position)}</span>
        <input
          type="range"
          aria-label="播放进度"
          className="flex-1"
          min={0}
          max={100}
          step={0.1}
          value={duration > 0 ? (position / duration) * 100 : 0}
          onChange={(e) => {
            const element = video.current;
            if (element && duration > 0) element.currentTime = (Number(e.target.value) / 100) * duration;
          }}
        />
        <span className="tabular-nums">{clockText(duration)}</span>
        <Volume2 className="size-4 text-muted-foreground" />
      </div>
    </div>
  );
}

function MediaProblem({ text, onRetry, onSkip }: { text: string; onRetry: () => void; onSkip: () => void }) {
  return (
    <div role="alert" className="flex h-full flex-col items-center justify-center gap-3 p-4 text-sm">
      <CircleAlert className="size-8 text-destructive" />
      <p>{text}</p>
      <div className="flex gap-2">
        <Button size="sm" variant="outline" onClick={onRetry}>
          重试
        </Button>
        <Button size="sm" variant="ghost" onClick={onSkip}>
          跳过视频
        </Button>
      </div>
    </div>
  );
}

/** Shown when the video's path could not be resolved. */
export function VideoUnavailable({ onRetry, onSkip }: { onRetry: () => void; onSkip: () => void }) {
  return <MediaProblem text="课程视频资源无法加载：网络不可用或视频资源地址无法访问。" onRetry={onRetry} onSkip={onSkip} />;
}

const OVERLAY_LIMIT = 200;

export function CheckpointOverlay({
  visible,
  question,
  onAnswer,
  onDismiss,
}: {
  visible: boolean;
  question: StageQuestion | null;
  onAnswer: () => void;
  onDismiss?: () => void;
}) {
  if (!visible) return null;
  const content = question?.content;
  const text =
    typeof content === 'string'
      ? content.length > OVERLAY_LIMIT
        ? `${content.slice(0, OVERLAY_LIMIT)}...`
        : content
      : '视频已暂停，请点击下方按钮开始答题。';
  return (
    <div data-testid="checkpoint-overlay" className="absolute inset-0 z-10 flex items-center justify-center bg-black/60 p-6">
      <div className="max-w-lg rounded-lg bg-background p-5 shadow-lg">
        <h2 className="mb-2 text-base font-semibold">检查点</h2>
        <p className="mb-4 text-sm whitespace-pre-wrap">{text}</p>
        <div className="flex justify-end gap-2">
          {onDismiss && (
            <Button size="sm" variant="outline" onClick={onDismiss}>
              继续观看
            </Button>
          )}
          <Button size="sm" onClick={onAnswer}>
            开始答题
          </Button>
        </div>
      </div>
    </div>
  );
}
