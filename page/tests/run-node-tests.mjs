// Runs node:test files one after another and ends with the line "N passed, N failed".
//   node run-node-tests.mjs <test file>...
// Browser test files run together share one Chromium and one build of the components (see
// browser/shared_browser.mjs); under CTest each file is a test of its own, with the build's
// components.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { run } from 'node:test';
import { spec } from 'node:test/reporters';
import { fileURLToPath } from 'node:url';

const files = process.argv.slice(2).map((f) => resolve(f));
const browserDir = join(dirname(fileURLToPath(import.meta.url)), 'browser');
let shared = null;
if (files.filter((f) => dirname(f) === browserDir).length > 1 && !process.env.PELVOR_SHARED_BROWSER) {
  const { buildAll } = await import('./browser/build_components.mjs');
  const { start, stop } = await import('./browser/shared_browser.mjs');
  const folder = mkdtempSync(join(tmpdir(), 'pelvor-browser-run-'));
  process.env.PELVOR_SHARED_BROWSER = join(folder, 'browser.json');
  const build = !process.env.PELVOR_BUILT_COMPONENTS;
  if (build) process.env.PELVOR_BUILT_COMPONENTS = join(folder, 'components');
  await Promise.all([start(process.env.PELVOR_SHARED_BROWSER), build && buildAll(process.env.PELVOR_BUILT_COMPONENTS)]);
  shared = async () => {
    await stop(process.env.PELVOR_SHARED_BROWSER);
    rmSync(folder, { recursive: true, force: true });
  };
}

let passed = 0;
let failed = 0;
let skipped = 0;
const stream = run({ files, concurrency: 1 });
stream.on('test:pass', (d) => {
  if (d.details.type === 'suite') return;
  if (d.skip || d.todo) skipped += 1;
  else passed += 1;
});
stream.on('test:fail', (d) => {
  if (d.details.type !== 'suite') failed += 1;
});
const out = stream.compose(spec);
out.pipe(process.stdout, { end: false });
out.on('end', async () => {
  await shared?.();
  process.stdout.write(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}\n`);
  process.exitCode = failed > 0 || passed + skipped === 0 ? 1 : 0;
});
