// The trash in the real window against the real native side: a group's extra copies through the
// confirmation grid (one pulled back out first), Undo from the toast, the trash screen with Put
// back and Empty, and a blurred photo moved from the Bad Shot tab.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  By,
  Key,
  LONG,
  cardOf,
  click,
  commandAnswered,
  count,
  find,
  gone,
  holdDelays,
  makePhotoFolder,
  openDuplicates,
  openTab,
  pageIdle,
  pressKeys,
  programSession,
  recordedCommands,
  recordRequests,
  releaseDelays,
  reviewNames,
  runDelays,
  scanFolders,
  screenshots,
  settled,
  textOf,
  texts,
  trashGroupOf,
  withHeldAnswers,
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
  await recordRequests(driver);
  await click(driver, (await driver.findElements(By.css('.batch-head .btn-ghost')))[0]);
  await driver.wait(async () => (await count(driver, '.batch-head')) === 1, LONG, 'the batch stayed');
  assert.equal(existsSync(join(folder, 'harbour small.jpg')), true);
  // The view with the harbour's copy back is in before the results show again.
  await settled(driver);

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

  // Back to the results: the Bad Shot tab lists the blurred photo and moves it. The regroup the
  // page sends as the results show again answers only once the photo is ticked (on a busy machine
  // it may come that late): the tick stays.
  await withHeldAnswers(driver, { cmd: 'regroup', args: { withPhotos: false } }, async (regroup) => {
    await recordRequests(driver);
    await click(driver, await find(driver, '.summary .btn-ghost'));
    await openTab(driver, 2);
    const cell = await find(driver, '.blur-grid .cell');
    assert.equal(await cell.getAttribute('title'), 'forest blurred.jpg — Blur');
    await click(driver, cell);
    await find(driver, '.blur-grid .cell.sel .check');
    await driver.wait(async () => (await regroup.answered()) === 1, LONG, 'no regroup answered');
    await regroup.release();
    await settled(driver);
  });
  assert.equal(await count(driver, '.blur-grid .cell.sel'), 1, 'the regroup took the tick away');
  await screenshots(driver, 'bad-shot');
  await click(driver, await find(driver, '.blur-actions .btn-danger'));
  assert.deepEqual(await reviewNames(driver), ['forest blurred.jpg']);
  await click(driver, await find(driver, '.modal-actions .btn-danger'));
  await find(driver, 'main.results .empty');
  assert.equal(existsSync(join(folder, 'forest blurred.jpg')), false);
});

test('a first move keeps Undo in reach: the review request waits until the toast has gone', { timeout: 600000 }, async (t) => {
  const driver = session.driver;
  const folder = makePhotoFolder(join(session.home, 'again'), 'review');
  await click(driver, await find(driver, '.summary .btn-ghost'));
  await scanFolders(driver, [folder]);
  await openDuplicates(driver);
  // A fresh install, which the first move asks for a review; the toast's 8 s, the request's 1.5 s
  // and its first moments, when it takes no click, run when the test says.
  await driver.executeScript(`localStorage.removeItem('pelvor-review');`);
  await holdDelays(driver, [1500, 8000, 600]);
  t.after(() => releaseDelays(driver));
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
  await runDelays(driver, 600);
  await click(driver, await find(driver, `${prompt} .btn-ghost:nth-child(2)`));
  await gone(driver, prompt, 'the request stayed');
});

// From the results, a new scan of a fresh copy of the review under `name`, on the Duplicates tab.
async function freshReview(driver, name) {
  const folder = makePhotoFolder(join(session.home, name), 'review');
  await click(driver, await find(driver, '.summary .btn-ghost'));
  await scanFolders(driver, [folder]);
  await openDuplicates(driver);
  return folder;
}

const toastBody = (driver) => driver.executeScript(`return document.querySelector('.toast .toast-body')?.textContent ?? null;`);

test('a photo changed since the scan stays a photo here, marked so, and is not offered again', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const folder = await freshReview(driver, 'changed');
  // Another picture saved over the harbour's smaller copy after the scan.
  const small = join(folder, 'harbour small.jpg');
  copyFileSync(join(folder, 'beach.jpg'), small);
  const now = sha(small);

  await trashGroupOf(driver, 'harbour.jpg');
  assert.deepEqual(await reviewNames(driver), ['harbour small.jpg']);
  await click(driver, await find(driver, '.modal-actions .btn-danger'));
  await find(driver, '.toast[role=alert]');
  assert.equal(await toastBody(driver), '1 photo was not moved:harbour small.jpg: changed since it was scanned');
  await click(driver, await find(driver, '.toast .toast-close'));
  await gone(driver, '.toast');

  // Its card says what it is; the group keeps the larger copy for its pixels, not because the
  // smaller one were gone; and nothing is offered for a move.
  const card = async (css) =>
    driver.executeScript(
      `return [...document.querySelectorAll('.photo-card')].find((c) => c.querySelector('.name')?.textContent === 'harbour small.jpg')
         ?.querySelector(arguments[0])?.textContent ?? null;`,
      css,
    );
  await driver.wait(async () => (await card('.photo-changed-label')) !== null, LONG, 'the card is not marked changed');
  assert.equal(await card('.photo-changed-label'), 'Changed since the scan');
  assert.equal(await card('.photo-changed-hint'), 'Scan its folder to see it as it is now.');
  assert.equal(await count(driver, '.photo-missing-note'), 0);
  const group = await cardOf(driver, 'harbour.jpg');
  assert.equal(
    await textOf(driver, await group.findElement(By.css('.group-hint'))),
    'Kept because it has more pixels. Click another photo to keep it instead.',
  );
  const trashButton = await group.findElement(By.css('.group-foot .btn-danger'));
  assert.equal(await trashButton.isEnabled(), false);
  assert.equal(sha(small), now);
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', group);
  await screenshots(driver, 'i62-changed-card', [[1100, 760]]);
});

test('an Undo that cannot put a photo back names it, and why', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const folder = await freshReview(driver, 'taken');
  await trashGroupOf(driver, 'beach.jpg');
  assert.deepEqual(await reviewNames(driver), ['beach copy.jpg', 'beach.jpg']);
  await click(driver, await find(driver, '.modal-actions .btn-danger'));
  await find(driver, '.toast-undo');
  // Another file takes the first photo's place before Undo.
  writeFileSync(join(folder, 'beach.jpg'), 'a new file of the same name');
  await click(driver, await find(driver, '.toast-undo'));
  await find(driver, '.toast[role=alert]');
  assert.equal(await toastBody(driver), '1 photo could not be put back:beach.jpg: another file now stands in its place');
  assert.equal(readFileSync(join(folder, 'beach.jpg'), 'utf8'), 'a new file of the same name');
  assert.equal(existsSync(join(folder, 'beach copy.jpg')), true);
  await screenshots(driver, 'i62-undo-failed', [[1100, 760]]);
  // Once the place is free, the photo goes back from the trash screen.
  await click(driver, await find(driver, '.toast .toast-close'));
  rmSync(join(folder, 'beach.jpg'));
  await click(driver, await find(driver, '.topbar .trash-link:has(.count)'));
  // The newest batch is this one.
  await recordRequests(driver);
  await click(driver, await find(driver, '.batch-head .btn-ghost'));
  await driver.wait(() => existsSync(join(folder, 'beach.jpg')), LONG, 'the photo did not go back');
  await commandAnswered(driver, 'list_trash');
  await click(driver, await find(driver, '.summary .btn-ghost'));
});

test('after a move by the keyboard, one key reaches Undo, and Ctrl+Z undoes the next', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const folder = await freshReview(driver, 'keys');
  const batches = batchesOnDisk().length;
  const onUndo = () => driver.executeScript(`return document.activeElement?.classList.contains('toast-undo') ?? false;`);
  const moved = async () => {
    await pressKeys(driver, ['t']);
    const names = await reviewNames(driver);
    // The confirmation starts on Cancel: Move is the next control.
    await pressKeys(driver, [Key.TAB, Key.ENTER]);
    await find(driver, '.toast-undo');
    await driver.wait(onUndo, LONG, 'the focus is not on Undo');
    assert.deepEqual(
      names.map((n) => existsSync(join(folder, n))),
      names.map(() => false),
    );
    return names;
  };

  const first = await moved();
  await pressKeys(driver, [Key.ENTER]);
  await gone(driver, '.toast');
  await driver.wait(() => first.every((n) => existsSync(join(folder, n))), LONG, 'Enter on Undo put nothing back');
  assert.equal(await driver.executeScript('return document.activeElement !== document.body;'), true);

  const second = await moved();
  await pressKeys(driver, [[Key.CONTROL, 'z']]);
  await gone(driver, '.toast');
  await driver.wait(() => second.every((n) => existsSync(join(folder, n))), LONG, 'Ctrl+Z put nothing back');
  assert.equal(batchesOnDisk().length, batches);
});

// Bad Shot's advice over every copy of one picture: the blurred forest and a copy of it, without
// the sharp shot they would otherwise group with.
test('a Bad Shot move of every copy of a picture names the photo kept in Duplicates, and one click leaves it out', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const folder = makePhotoFolder(join(session.home, 'blurred'), 'review');
  rmSync(join(folder, 'forest.jpg'));
  copyFileSync(join(folder, 'forest blurred.jpg'), join(folder, 'forest blurred copy.jpg'));
  await click(driver, await find(driver, '.summary .btn-ghost'));
  await scanFolders(driver, [folder]);
  await openDuplicates(driver);
  assert.deepEqual(await groupOf(driver, 'forest blurred.jpg'), ['forest blurred copy.jpg', 'forest blurred.jpg']);
  // The photo the Duplicates tab keeps, and why, as its card says.
  const [kept, hint] = await driver.executeScript(
    `const card = [...document.querySelectorAll('.group-card')].find((c) => c.textContent.includes('forest blurred.jpg'));
     return [card.querySelector('.photo-card.keep .name').textContent, card.querySelector('.group-hint').textContent];`,
  );
  const why = /^Kept because (.+)\. Click another photo/.exec(hint)?.[1];
  assert.ok(why, `no reason in "${hint}"`);

  await openTab(driver, 2);
  await find(driver, '.blur-grid .cell');
  await click(driver, await find(driver, '.blur-actions .btn-ghost'));
  await click(driver, await find(driver, '.blur-actions .btn-danger'));
  assert.deepEqual((await reviewNames(driver)).sort(), ['forest blurred copy.jpg', 'forest blurred.jpg']);
  const notice = await find(driver, '.modal-wide .last-copies');
  assert.equal(
    await textOf(driver, notice),
    `Every photo of one group in Duplicates is in this batch: none of them would stay.Pelvor suggests keeping ${kept} because ${why}.Leave it out`,
  );
  await screenshots(driver, 'last-copy');
  await click(driver, await notice.findElement(By.css('button')));
  await gone(driver, '.modal-wide .last-copies', 'the notice stayed once the photo was left out');
  assert.equal(await textOf(driver, '.modal-wide h2'), 'Move this photo to the trash?');
  assert.deepEqual(await texts(driver, '.review-cell.excluded .review-name'), [kept]);
  await click(driver, await find(driver, '.modal-actions .btn-danger'));
  await find(driver, '.toast-undo');
  const other = kept === 'forest blurred.jpg' ? 'forest blurred copy.jpg' : 'forest blurred.jpg';
  assert.deepEqual([existsSync(join(folder, kept)), existsSync(join(folder, other))], [true, false]);
});
