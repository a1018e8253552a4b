import type { IncomingMessage, ServerResponse } from 'node:http';
export function serveDir(
  root: string,
  options?: {
    routes?: Record<string, (req: IncomingMessage, res: ServerResponse) => void>;
    onRequest?: (req: IncomingMessage) => void;
  },
): Promise<{ url: string; close: () => Promise<void> }>;
