export function makeTestMedia(dir: string): Promise<string>;
