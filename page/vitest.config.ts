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
    pool: 'threads',
    poolOptions: { threads: { maxThreads: 2, minThreads: 1 } },
  },
});
