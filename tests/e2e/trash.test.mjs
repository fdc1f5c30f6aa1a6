// The trash in the real window against the real native side: a group's extra copies through the
// confirmation grid (one pulled back out first), Undo from the toast, the trash screen with Put
// back and Empty, and a blurred photo moved from the Bad Shot tab.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  By,
  LONG,
  click,
  count,
  find,
  gone,
  makePhotoFolder,
  openDuplicates,
  openTab,
  pageIdle,
  programSession,
  recordedCommands,
  recordRequests,
  reviewNames,
  scanFolders,
  screenshots,
  textOf,
  texts,
  trashGroupOf,
} from './program.mjs';

const session = programSession();
const trashFolder = () => join(session.home, 'data', 'app.pelvor.desktop', 'trash');
const sha = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
const batchesOnDisk = () => (existsSync(trashFolder()) ? readdirSync(trashFolder()) : []);

// The names in the Duplicates group that holds `name`, or none.
async function groupOf(driver, name) {
  return driver.executeScript(
    `for (const card of document.querySelectorAll('.group-card')) {
       const names = [...card.querySelectorAll('.photo-card .name')].map((e) => e.textContent);
       if (names.includes(arguments[0])) return names.sort();
     }
     return null;`,
    name,
  );
}

// From now on the page's delays of these lengths wait for the test instead of the clock: each runs
// only when `runDelays` says, and one the page cancels meanwhile never runs.
async function holdDelays(driver, lengths) {
  await driver.executeScript(
    `const lengths = arguments[0];
     window.__held = [];
     const set = window.setTimeout.bind(window);
     const clear = window.clearTimeout.bind(window);
     window.setTimeout = (run, ms, ...rest) => {
       if (!lengths.includes(ms)) return set(run, ms, ...rest);
       const id = set(() => {}, 2147483647);
       window.__held.push({ id, ms, run, done: false });
       return id;
     };
     window.clearTimeout = (id) => {
       for (const h of window.__held) if (h.id === id) h.done = true;
       clear(id);
     };`,
    lengths,
  );
}
// Waits until the page has asked for a delay of `ms`, then runs every one of that length it holds.
async function runDelays(driver, ms) {
  const waiting = () => driver.executeScript('return window.__held.filter((h) => h.ms === arguments[0] && !h.done).length;', ms);
  await driver.wait(async () => (await waiting()) > 0, LONG, `no delay of ${ms} ms`);
  await driver.executeScript(
    `for (const h of window.__held) if (h.ms === arguments[0] && !h.done) { h.done = true; h.run(); }`,
    ms,
  );
  await pageIdle(driver);
}

test('photos go to the trash, come back, and leave for good', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const folder = makePhotoFolder(session.home, 'review');
  const beach = sha(join(folder, 'beach.jpg'));
  // What the trash holds before Put back: both beach copies and the small harbour.
  const held = ['beach.jpg', 'beach copy.jpg', 'harbour small.jpg'].reduce((n, f) => n + statSync(join(folder, f)).size, 0);
  await scanFolders(driver, [folder]);
  await openDuplicates(driver);
  assert.deepEqual(await groupOf(driver, 'beach.jpg'), ['beach copy 2.jpg', 'beach copy.jpg', 'beach.jpg']);

  // The group's two extra copies, one pulled back out before the move.
  await trashGroupOf(driver, 'beach.jpg');
  assert.deepEqual(await reviewNames(driver), ['beach copy.jpg', 'beach.jpg']);
  await click(driver, await find(driver, '.review-cell'));
  assert.equal(await textOf(driver, await find(driver, '.modal-wide h2')), 'Move this photo to the trash?');
  await screenshots(driver, 'trash-confirm');
  await recordRequests(driver);
  await click(driver, await find(driver, '.modal-actions .btn-danger'));
  await gone(driver, '.modal-wide');
  const toast = await find(driver, '.toast');
  assert.equal(await toast.getAttribute('role'), 'status');
  assert.equal(await driver.executeScript(`return document.querySelector('.toast span').textContent;`), '1 photo moved to the trash');
  await driver.wait(async () => (await groupOf(driver, 'beach copy.jpg'))?.length === 2, LONG, 'the group kept the moved photo');
  assert.equal(existsSync(join(folder, 'beach.jpg')), false);
  assert.equal(batchesOnDisk().length, 1);

  // Undo puts it back, byte for byte.
  await click(driver, await find(driver, '.toast-undo'));
  await gone(driver, '.toast');
  await driver.wait(async () => (await groupOf(driver, 'beach.jpg'))?.length === 3, LONG, 'the photo did not come back');
  assert.equal(sha(join(folder, 'beach.jpg')), beach);
  assert.deepEqual(batchesOnDisk(), []);
  // Neither the move nor Undo had the photos sent again: the page took them from the list it kept.
  const regroups = (await recordedCommands(driver)).filter((c) => c.cmd === 'regroup');
  assert.deepEqual(
    regroups.map((c) => [c.args.withPhotos, c.reply.ok?.photos.length, Array.isArray(c.reply.ok?.places)]),
    [
      [false, 0, true],
      [false, 0, true],
    ],
  );

  // Two batches: both copies, then the harbour's smaller copy.
  await trashGroupOf(driver, 'beach.jpg');
  await click(driver, await find(driver, '.modal-actions .btn-danger'));
  await driver.wait(async () => (await groupOf(driver, 'beach copy 2.jpg')) === null, LONG, 'the group stayed');
  await trashGroupOf(driver, 'harbour small.jpg');
  assert.deepEqual(await reviewNames(driver), ['harbour small.jpg']);
  await click(driver, await find(driver, '.modal-actions .btn-danger'));
  await driver.wait(async () => (await groupOf(driver, 'harbour.jpg')) === null, LONG, 'the harbour group stayed');
  assert.deepEqual(
    ['beach.jpg', 'beach copy.jpg', 'harbour small.jpg'].map((n) => existsSync(join(folder, n))),
    [false, false, false],
  );

  // The trash screen: newest batch first; the harbour batch goes back, the rest is emptied.
  const link = await find(driver, '.topbar .trash-link:has(.count)');
  await driver.wait(async () => (await textOf(driver, link)).endsWith('3'), LONG, 'the trash link did not count 3');
  await click(driver, link);
  await find(driver, '.batch-head');
  assert.equal(await textOf(driver, await find(driver, '.summary .text')), `3 photos in the trash · ${Math.round(held / 1000)} kB`);
  assert.deepEqual(await texts(driver, '.group-card .cell .score'), ['harbour small.jpg', 'beach copy.jpg', 'beach.jpg']);
  await screenshots(driver, 'trash-screen');
  await click(driver, (await driver.findElements(By.css('.batch-head .btn-ghost')))[0]);
  await driver.wait(async () => (await count(driver, '.batch-head')) === 1, LONG, 'the batch stayed');
  assert.equal(existsSync(join(folder, 'harbour small.jpg')), true);

  await click(driver, await find(driver, '.summary .btn-danger'));
  const question = await find(driver, '.modal[role=dialog]');
  assert.equal(await question.getAttribute('aria-label'), 'Delete for good?');
  assert.equal(await driver.executeScript('return document.activeElement.textContent;'), 'Cancel');
  await click(driver, await question.findElement(By.css('.btn-danger')));
  await find(driver, 'main.results .empty');
  assert.deepEqual(batchesOnDisk(), []);
  assert.deepEqual(
    ['beach.jpg', 'beach copy.jpg'].map((n) => existsSync(join(folder, n))),
    [false, false],
  );

  // Back to the results: the Bad Shot tab lists the blurred photo and moves it.
  await click(driver, await find(driver, '.summary .btn-ghost'));
  await openTab(driver, 2);
  const cell = await find(driver, '.blur-grid .cell');
  assert.equal(await cell.getAttribute('title'), 'forest blurred.jpg — Blur');
  await click(driver, cell);
  await find(driver, '.blur-grid .cell.sel .check');
  await screenshots(driver, 'bad-shot');
  await click(driver, await find(driver, '.blur-actions .btn-danger'));
  assert.deepEqual(await reviewNames(driver), ['forest blurred.jpg']);
  await click(driver, await find(driver, '.modal-actions .btn-danger'));
  await find(driver, 'main.results .empty');
  assert.equal(existsSync(join(folder, 'forest blurred.jpg')), false);
});

test('a first move keeps Undo in reach: the review request waits until the toast has gone', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const folder = makePhotoFolder(join(session.home, 'again'), 'review');
  await click(driver, await find(driver, '.summary .btn-ghost'));
  await scanFolders(driver, [folder]);
  await openDuplicates(driver);
  // A fresh install, which the first move asks for a review; the toast's 8 s and the request's
  // 1.5 s run when the test says.
  await driver.executeScript(`localStorage.removeItem('pelvor-review');`);
  await holdDelays(driver, [1500, 8000]);
  const prompt = '[role=dialog][aria-label="Did Pelvor save you some time?"]';

  await trashGroupOf(driver, 'beach.jpg');
  assert.deepEqual(await reviewNames(driver), ['beach copy.jpg', 'beach.jpg']);
  await click(driver, await find(driver, '.modal-actions .btn-danger'));
  await find(driver, '.toast-undo');
  await driver.wait(async () => (await groupOf(driver, 'beach copy 2.jpg')) === null, LONG, 'the group stayed');
  // The moment the request would come: Undo is still there to click, and puts the photos back.
  await runDelays(driver, 1500);
  assert.equal(await count(driver, prompt), 0);
  await screenshots(driver, 'toast-before-review', [[1100, 760]]);
  await click(driver, await find(driver, '.toast-undo'));
  await driver.wait(async () => (await groupOf(driver, 'beach.jpg'))?.length === 3, LONG, 'the photos did not come back');
  assert.deepEqual(
    ['beach.jpg', 'beach copy.jpg'].map((n) => existsSync(join(folder, n))),
    [true, true],
  );
  // An undone move is no cleanup: nothing is asked, nothing counted.
  assert.equal(await count(driver, prompt), 0);
  assert.equal(await driver.executeScript(`return localStorage.getItem('pelvor-review');`), null);

  // A move that stands: the request comes once its toast has gone.
  await trashGroupOf(driver, 'beach.jpg');
  await click(driver, await find(driver, '.modal-actions .btn-danger'));
  await find(driver, '.toast-undo');
  await runDelays(driver, 1500);
  assert.equal(await count(driver, prompt), 0);
  await runDelays(driver, 8000);
  await find(driver, prompt);
  assert.equal(await count(driver, '.toast'), 0);
  await screenshots(driver, 'review-after-toast', [[1100, 760]]);
  await click(driver, await find(driver, `${prompt} .btn-ghost:nth-child(2)`));
  await gone(driver, prompt, 'the request stayed');
});
