import { defineConfig } from 'vitest/config';

import { worldTopology } from './tools/world_topology';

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
