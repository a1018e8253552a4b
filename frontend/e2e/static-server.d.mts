export function serveDir(root: string): Promise<{ url: string; close: () => Promise<void> }>;
