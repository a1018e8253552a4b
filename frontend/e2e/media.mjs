// Test media made with GStreamer's command-line tool: a VP8 video, slide images and a narration.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

const PIPELINES = {
  'video.webm': 'videotestsrc num-buffers=120 pattern=smpte ! video/x-raw,width=320,height=240,framerate=30/1 ! vp8enc deadline=1 ! webmmux',
  'slide1.png': 'videotestsrc num-buffers=1 pattern=ball ! video/x-raw,width=640,height=360 ! pngenc',
  'slide2.png': 'videotestsrc num-buffers=1 pattern=snow ! video/x-raw,width=640,height=360 ! pngenc',
  'slide3.png': 'videotestsrc num-buffers=1 pattern=bar ! video/x-raw,width=640,height=360 ! pngenc',
  'narration.wav': 'audiotestsrc num-buffers=65 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=1 ! audioconvert ! wavenc',
};

/** Makes the media files missing from `dir`, all at once; resolves with `dir`. */
export async function makeTestMedia(dir) {
  mkdirSync(dir, { recursive: true });
  const missing = Object.entries(PIPELINES).filter(([name]) => !existsSync(join(dir, name)));
  await Promise.all(
    missing.map(async ([name, pipeline]) => {
      const file = join(dir, name);
      try {
        await run('gst-launch-1.0', ['-q', ...pipeline.split(' '), '!', 'filesink', `location=${file}`]);
      } catch (err) {
        throw new Error(`making ${name} failed (GStreamer's tools come with scripts/install-deps.sh): ${err.message}`);
      }
    }),
  );
  return dir;
}
