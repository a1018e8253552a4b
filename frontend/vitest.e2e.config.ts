import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// End-to-end tests drive the built page in the system's headless Chromium. Each test file runs in its own worker
// with its own browser. A test spends most of its time waiting on the page rather than computing, so one file
// more than there are cores keeps them busy.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    globalSetup: ['e2e/global-setup.ts'],
    testTimeout: 90_000,
    hookTimeout: 60_000,
    // A polled expectation waits as long as a locator does: the tests also run on busy, small machines.
    expect: { poll: { timeout: 45_000 } },
    maxWorkers: availableParallelism() + 1,
  },
});
