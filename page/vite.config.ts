import { defineConfig } from 'vite';

import { worldTopology } from './tools/world_topology';

// The build's output is embedded in the program, so it stays one script, one style sheet and the
// fonts it names, with content-hashed names.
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
    rollupOptions: {
      output: {
        // The Latin fonts keep only their family's name: "schibsted-grotesk-<hash>.woff2".
        assetFileNames: (asset) => {
          const name = asset.names[0] ?? '';
          return name.endsWith('-latin-wght-normal.woff2')
            ? `assets/${name.replace('-latin-wght-normal.woff2', '')}-[hash][extname]`
            : 'assets/[name]-[hash][extname]';
        },
      },
    },
  },
});
