import { defineConfig } from 'vitest/config';

// End-to-end tests drive the built page in the system's headless Chromium.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    globalSetup: ['e2e/global-setup.ts'],
    testTimeout: 90_000,
    hookTimeout: 60_000,
    // A polled expectation waits as long as a locator does: the tests also run on busy, small machines.
    expect: { poll: { timeout: 45_000 } },
    fileParallelism: false,
  },
});
