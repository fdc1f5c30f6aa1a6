// Runs node:test files one after another and ends with the line "N passed, N failed".
//   node run-node-tests.mjs <test file>...
import { run } from 'node:test';
import { spec } from 'node:test/reporters';
import { resolve } from 'node:path';

const files = process.argv.slice(2).map((f) => resolve(f));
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
out.on('end', () => {
  process.stdout.write(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}\n`);
  process.exitCode = failed > 0 || passed + skipped === 0 ? 1 : 0;
});
