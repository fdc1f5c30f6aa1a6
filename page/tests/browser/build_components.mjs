// The components that browser tests mount on their own (the entries under components/), each
// bundled with its styles into one script that puts the entry's exports on `window.component`.
// The build runs them all once (see tests/page/CMakeLists.txt); a test file run by hand bundles
// its own entry.
//   node build_components.mjs <folder>     writes <entry>.js and <entry>.css for every entry
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const pageDir = join(here, '../..');
export const componentsDir = join(here, 'components');

// `entry`: a path under tests/browser/. Answers { script, style }.
export async function buildComponent(entry) {
  const { build } = await import(pathToFileURL(join(pageDir, 'node_modules/vite/dist/node/index.js')).href);
  const out = await build({
    configFile: join(pageDir, 'vite.config.ts'),
    root: pageDir,
    logLevel: 'warn',
    // A library build leaves React's mode to its user.
    define: { 'process.env.NODE_ENV': '"production"' },
    build: { write: false, minify: false, lib: { entry: join(here, entry), formats: ['iife'], name: 'component' } },
  });
  const files = (Array.isArray(out) ? out[0] : out).output;
  return {
    script: files.find((f) => f.type === 'chunk').code,
    style: files
      .filter((f) => f.fileName.endsWith('.css'))
      .map((f) => String(f.source))
      .join('\n'),
  };
}

// Where a built entry lies in `folder`: components/day_grid_entry.tsx -> day_grid_entry.{js,css}.
export const builtFiles = (folder, entry) => {
  const stem = basename(entry).replace(/\.tsx$/, '');
  return { script: join(folder, `${stem}.js`), style: join(folder, `${stem}.css`) };
};

export async function buildAll(folder) {
  mkdirSync(folder, { recursive: true });
  for (const name of readdirSync(componentsDir).filter((n) => n.endsWith('.tsx')).sort()) {
    const entry = join('components', name);
    const { script, style } = await buildComponent(entry);
    const files = builtFiles(folder, entry);
    writeFileSync(files.script, script);
    writeFileSync(files.style, style);
  }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  if (process.argv.length !== 3) {
    console.error('usage: node build_components.mjs <folder>');
    process.exit(2);
  }
  await buildAll(process.argv[2]);
}
