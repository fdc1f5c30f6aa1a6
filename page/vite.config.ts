import { defineConfig } from 'vite';

import { worldTopology } from './tools/world_topology';

// The build's output is embedded in the program, so it stays one script, one style sheet and the
// files they name, with content-hashed names.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  plugins: [worldTopology()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    assetsInlineLimit: 0,
  },
});
