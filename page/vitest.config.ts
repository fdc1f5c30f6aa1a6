import { defineConfig } from 'vitest/config';

import { worldTopology } from './tools/world_topology';

// Dates are tested in one fixed zone west of Greenwich, whatever the machine's own.
process.env.TZ = 'America/New_York';

export default defineConfig({
  esbuild: { jsx: 'automatic' },
  plugins: [worldTopology()],
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.{ts,tsx}'],
    reporters: ['default', './tests/closing-line-reporter.ts'],
    // No limit of Vitest's own: a test waits as long as the machine needs, and one that hangs ends
    // in CTest's limit for the whole run.
    testTimeout: 0,
    hookTimeout: 0,
    pool: 'threads',
    poolOptions: { threads: { maxThreads: 2, minThreads: 1 } },
  },
});
