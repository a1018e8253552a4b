import { availableParallelism } from 'node:os';
import { fileURLToPath, URL } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [react()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/setup.ts'],
    clearMocks: true,
    restoreMocks: true,
    // One worker per core (Vitest's default leaves one core to its main process, which is mostly idle).
    maxWorkers: availableParallelism(),
    // Lazily fetched parts are transformed on their first import, which takes seconds on a busy machine.
    testTimeout: 30_000,
  },
});
