import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { CheckpointOverlay, VideoPlayer } from '@/stage/VideoPlayer';

vi.mock('@/stage/media', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  streamVideo: vi.fn(() => () => {}),
}));

const KEY = 'calivorn-self-teaching:video-progress:s1';

function setup(checkpoints: { timestamp: number; type: string; questionId?: string }[], saved?: string) {
  if (saved !== undefined) localStorage.setItem(KEY, saved);
  const handlers = { onCheckpoint: vi.fn(), onEnded: vi.fn(), onActivityChange: vi.fn() };
  render(<VideoPlayer sourcePath="/courses/c1/v.webm" checkpoints={checkpoints} stageId="s1" {...handlers} />);
  const video = screen.getByTestId('stage-video') as HTMLVideoElement;
  let time = 0;
  let paused = false;
  Object.defineProperty(video, 'currentTime', { get: () => time, set: (t: number) => (time = t), configurable: true });
  Object.defineProperty(video, 'paused', { get: () => paused, configurable: true });
  Object.defineProperty(video, 'duration', { get: () => 10, configurable: true });
  video.pause = vi.fn(() => {
    paused = true;
  });
  const at = (t: number) => {
    time = t;
    paused = false;
    fireEvent.timeUpdate(video);
  };
  return { video, at, time: () => time, ...handlers };
}

describe('video player', () => {
  it('fires each checkpoint timestamp once per visit, only the first of two at the same time', () => {
    const { at, onCheckpoint, video } = setup([
      { timestamp: 2, type: 'pause_for_question', questionId: 'q1' },
      { timestamp: 2, type: 'pause_for_question', questionId: 'q2' },
      { timestamp: 5, type: 'note' },
      { timestamp: 7, type: 'pause_for_question' },
    ]);
    at(1.9);
    expect(onCheckpoint).not.toHaveBeenCalled();
    at(2.4);
    expect(onCheckpoint.mock.calls).toEqual([[{ timestamp: 2, type: 'pause_for_question', questionId: 'q1' }]]);
    expect(video.pause).toHaveBeenCalledTimes(1);
    at(5.5);
    at(1);
    at(2.1);
    at(7.99);
    expect(onCheckpoint.mock.calls.map(([c]) => c.timestamp)).toEqual([2, 7]);
    expect(localStorage.getItem(KEY)).toBe('7.99');
  });

  it('misses a checkpoint that playback jumps over', () => {
    const { at, onCheckpoint } = setup([{ timestamp: 3, type: 'pause_for_question' }]);
    at(2.5);
    at(4.1);
    expect(onCheckpoint).not.toHaveBeenCalled();
  });

  it.each([
    ['4.5', 4.5],
    ['0', 0],
    ['abc', 0],
    [undefined, 0],
  ])('resumes a saved position of %j at %d', (saved, start) => {
    const { video, time } = setup([], saved);
    fireEvent.loadedMetadata(video);
    expect(time()).toBe(start);
    expect(screen.getByText('0:10')).toBeTruthy();
  });

  it('forgets the position at the end and fires checkpoints again after it', () => {
    const { video, at, onEnded, onActivityChange, onCheckpoint } = setup([{ timestamp: 1, type: 'pause_for_question' }]);
    at(1.5);
    expect(onActivityChange).toHaveBeenCalledWith(true);
    fireEvent.ended(video);
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(onActivityChange).toHaveBeenLastCalledWith(false);
    expect(onEnded).toHaveBeenCalledTimes(1);
    at(1.2);
    expect(onCheckpoint).toHaveBeenCalledTimes(2);
  });

  it('shows the error view on a media error, and skips from it', () => {
    const { video, onEnded } = setup([]);
    fireEvent.error(video);
    expect(screen.getByText('视频加载失败：网络不可用或课程视频资源地址无法访问。')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(screen.getByTestId('stage-video')).toBeTruthy();
    fireEvent.error(screen.getByTestId('stage-video'));
    fireEvent.click(screen.getByRole('button', { name: '跳过视频' }));
    expect(onEnded).toHaveBeenCalledTimes(1);
  });
});

describe('checkpoint overlay', () => {
  it('cuts long questions after 200 characters and has a text for no question', () => {
    const onAnswer = vi.fn();
    const { rerender } = render(
      <CheckpointOverlay visible question={{ id: 'q', content: 'x'.repeat(201) }} onAnswer={onAnswer} />,
    );
    expect(screen.getByTestId('checkpoint-overlay').textContent).toContain(`${'x'.repeat(200)}...`);
    expect(screen.queryByRole('button', { name: '继续观看' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '开始答题' }));
    expect(onAnswer).toHaveBeenCalled();
    rerender(<CheckpointOverlay visible question={null} onAnswer={onAnswer} onDismiss={() => {}} />);
    expect(screen.getByText('视频已暂停，请点击下方按钮开始答题。')).toBeTruthy();
    expect(screen.getByRole('button', { name: '继续观看' })).toBeTruthy();
  });
});
