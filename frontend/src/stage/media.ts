// Course files in the web view: paths resolved by the back end, served under the asset scheme. Videos are
// streamed into Media Source Extensions by Range requests, since the web view plays no custom-scheme URL.
import { convertFileSrc, invoke } from '@/bridge';

/** URL of a resolved path: an http(s) location as it is, a local path under the asset scheme. */
export function assetUrl(path: string): string {
  if (path.startsWith('http')) return path;
  return convertFileSrc(path.replace(/\\/g, '/'));
}

export function resolveAssetPath(courseId: string, relativePath: string): Promise<string> {
  return invoke<string>('resolve_asset_path', { courseId, relativePath });
}

/** A media file fetched whole and served from memory, for a player that refuses the asset scheme. */
export async function mediaBlobUrl(url: string): Promise<string> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`media request failed: ${response.status}`);
  return URL.createObjectURL(await response.blob());
}

const CHUNK = 512 * 1024;

function ascii(bytes: Uint8Array): string {
  let out = '';
  for (let i = 0; i < bytes.length; i++) out += String.fromCharCode(bytes[i]);
  return out;
}

/** The MSE type of a media file from its first bytes: WebM by its codec ids, MP4 by its sample entries. */
export function sniffMediaType(head: Uint8Array): string | null {
  const text = ascii(head);
  if (head[0] === 0x1a && head[1] === 0x45 && head[2] === 0xdf && head[3] === 0xa3) {
    const codecs: string[] = [];
    if (text.includes('V_VP9')) codecs.push('vp9');
    else if (text.includes('V_VP8')) codecs.push('vp8');
    else if (text.includes('V_AV1')) codecs.push('av01.0.05M.08');
    if (text.includes('A_OPUS')) codecs.push('opus');
    else if (text.includes('A_VORBIS')) codecs.push('vorbis');
    return codecs.length ? `video/webm; codecs="${codecs.join(', ')}"` : null;
  }
  if (text.slice(4, 8) === 'ftyp') {
    const codecs: string[] = [];
    const avcC = text.indexOf('avcC');
    if (avcC >= 0 && avcC + 8 <= head.length) {
      const hex = (b: number) => b.toString(16).padStart(2, '0').toUpperCase();
      codecs.push(`avc1.${hex(head[avcC + 5])}${hex(head[avcC + 6])}${hex(head[avcC + 7])}`);
    }
    if (text.includes('mp4a')) codecs.push('mp4a.40.2');
    return codecs.length ? `video/mp4; codecs="${codecs.join(', ')}"` : null;
  }
  return null;
}

async function fetchRange(url: string, start: number, end: number, signal: AbortSignal) {
  const response = await fetch(url, { headers: { Range: `bytes=${start}-${end}` }, signal });
  if (!response.ok) throw new Error(`media request failed: ${response.status}`);
  const total = Number(/\/(\d+)$/.exec(response.headers.get('Content-Range') ?? '')?.[1] ?? NaN);
  const bytes = new Uint8Array(await response.arrayBuffer());
  // A server that ignores the range answers the whole file.
  return { bytes, total: response.status === 206 && Number.isFinite(total) ? total : bytes.length };
}

function appended(buffer: SourceBuffer, bytes: Uint8Array): Promise<void> {
  return new Promise((resolve, reject) => {
    const done = () => {
      buffer.removeEventListener('updateend', done);
      buffer.removeEventListener('error', failed);
      resolve();
    };
    const failed = () => {
      buffer.removeEventListener('updateend', done);
      buffer.removeEventListener('error', failed);
      reject(new Error('media append failed'));
    };
    buffer.addEventListener('updateend', done);
    buffer.addEventListener('error', failed);
    buffer.appendBuffer(bytes as Uint8Array<ArrayBuffer>);
  });
}

/**
 * Plays `url` in `video`: streamed through a media source when the file's type can be, else loaded whole as a
 * blob. A failure is reported through `onError`. Returns the teardown.
 */
export function streamVideo(video: HTMLVideoElement, url: string, onError: (reason: unknown) => void): () => void {
  const abort = new AbortController();
  const { signal } = abort;
  let objectUrl: string | null = null;
  const setSource = (src: string) => {
    objectUrl = src;
    video.src = src;
  };

  const run = async () => {
    const first = await fetchRange(url, 0, CHUNK - 1, signal);
    const type = sniffMediaType(first.bytes);
    const canStream =
      typeof MediaSource !== 'undefined' && type !== null && MediaSource.isTypeSupported(type) && first.total > 0;
    if (!canStream) {
      const rest = first.bytes.length < first.total ? await fetchRange(url, first.bytes.length, first.total - 1, signal) : null;
      const parts = rest ? [first.bytes, rest.bytes] : [first.bytes];
      setSource(URL.createObjectURL(new Blob(parts as BlobPart[])));
      return;
    }
    const source = new MediaSource();
    const opened = new Promise<void>((resolve) => source.addEventListener('sourceopen', () => resolve(), { once: true }));
    setSource(URL.createObjectURL(source));
    await opened;
    if (signal.aborted) return;
    const buffer = source.addSourceBuffer(type);
    await appended(buffer, first.bytes);
    let offset = first.bytes.length;
    while (offset < first.total) {
      const end = Math.min(offset + CHUNK, first.total) - 1;
      const part = await fetchRange(url, offset, end, signal);
      if (signal.aborted) return;
      await appended(buffer, part.bytes);
      offset += part.bytes.length;
      if (part.bytes.length === 0) break;
    }
    if (source.readyState === 'open') source.endOfStream();
  };

  run().catch((reason: unknown) => {
    if (!signal.aborted) onError(reason);
  });

  return () => {
    abort.abort();
    video.removeAttribute('src');
    video.load();
    if (objectUrl) URL.revokeObjectURL(objectUrl);
  };
}
