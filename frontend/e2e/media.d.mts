export function makeTestMedia(dir: string): string;
