// The trash confirmation and the Bad Shot grid on their own in Chromium: the looks that carry
// meaning (pulled-out photos, marks that show on hover, the selection outline) and a long batch
// that stays inside the window.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { photo } from './fixtures.mjs';
import { componentEnv } from './harness.mjs';

const env = componentEnv('components/trash_entry.tsx');


// Under reduced motion (the pages' default here) nothing has a transition and an animation lasts
// next to nothing: those that end (not the spinner's) have ended.
async function settled(page) {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
        .map((a) => a.finished),
    ),
  );
}
const openStill = (viewport) => env.open(viewport ? { viewport } : {});

const accentOf = (page) =>
  page.evaluate(() => {
    const probe = document.body.appendChild(document.createElement('i'));
    probe.style.color = 'var(--accent)';
    return getComputedStyle(probe).color;
  });

const look = (locator) =>
  locator.evaluate((e) => {
    const s = getComputedStyle(e);
    return { opacity: s.opacity, filter: s.filter, line: s.textDecorationLine, shadow: s.boxShadow, bg: s.backgroundColor };
  });

test('a pulled-out photo turns grey and struck through, with its mark shown in the accent', async () => {
  const { page, errors, close } = await openStill();
  await page.evaluate((p) => window.component.confirm(p), [photo('a.jpg'), photo('b.jpg')]);
  const [first, second] = [page.locator('.review-cell').nth(0), page.locator('.review-cell').nth(1)];
  const accent = await accentOf(page);

  // The mark waits for the pointer.
  await page.mouse.move(0, 0);
  await settled(page);
  assert.equal((await look(second.locator('.review-mark'))).opacity, '0');
  await second.hover();
  await settled(page);
  assert.equal((await look(second.locator('.review-mark'))).opacity, '1');

  await first.click();
  await page.mouse.move(0, 0);
  await settled(page);
  const mark = await look(first.locator('.review-mark'));
  assert.deepEqual([mark.opacity, mark.bg], ['1', accent]);
  assert.equal((await look(first.locator('img'))).filter, 'grayscale(1) brightness(0.65)');
  for (const part of ['.review-name', '.review-size']) {
    assert.deepEqual(await look(first.locator(part)).then(({ opacity, line }) => ({ opacity, line })), { opacity: '0.5', line: 'line-through' });
  }
  assert.equal((await look(second.locator('img'))).filter, 'none');
  assert.deepEqual(errors, []);
  await close();
});

// Files that share a name say their folders, in the confirmation and on the Trash screen (across
// its batches); the others say none.
test('photos that share a file name show their folders before and after the move', async () => {
  const { page, errors, close } = await openStill();
  const folderOf = (cells, folder) =>
    cells.evaluateAll((all, css) => all.map((c) => c.querySelector(css)?.textContent ?? null), folder);
  const twins = [photo('IMG_0001.jpg', { path: '/m/camera/IMG_0001.jpg' }), photo('IMG_0001.jpg', { path: '/m/backup/IMG_0001.jpg' }), photo('b.jpg')];
  await page.evaluate((p) => window.component.confirm(p), twins);
  assert.deepEqual(await folderOf(page.locator('.review-cell'), '.review-folder'), ['/m/camera', '/m/backup', null]);

  const trashed = (original) => ({ name: original.slice(original.lastIndexOf('/') + 1), original, stored_path: `/t${original}`, preview: `/t${original}`, size: 1 });
  await page.evaluate(
    (b) => window.component.trashScreen(b),
    [
      { batch_id: '2', when: 1714564800000, bytes: 2, photos: [trashed('/m/camera/IMG_0001.jpg'), trashed('/m/b.jpg')] },
      { batch_id: '1', when: 1714478400000, bytes: 1, photos: [trashed('/m/backup/IMG_0001.jpg')] },
    ],
  );
  await page.locator('.batch-head').first().waitFor();
  assert.deepEqual(await folderOf(page.locator('.blur-grid .cell'), '.score-folder'), ['/m/camera', null, '/m/backup']);
  assert.deepEqual(errors, []);
  await close();
});

test('a batch of many photos keeps the dialog inside a small window and scrolls its grid', async () => {
  const { page, close } = await openStill({ width: 880, height: 600 });
  await page.evaluate((p) => window.component.confirm(p), Array.from({ length: 60 }, (_, i) => photo(`p${i}.jpg`)));
  const box = await page.locator('[role=dialog]').boundingBox();
  assert.ok(box.y >= 0 && box.y + box.height <= 600, JSON.stringify(box));
  const grid = await page.locator('.review-grid').evaluate((g) => [g.scrollHeight > g.clientHeight, getComputedStyle(g).overflowY]);
  assert.deepEqual(grid, [true, 'auto']);
  await page.locator('.modal-actions .btn-danger').click();
  assert.equal((await page.evaluate(() => window.__events))[0][1].length, 60);
  await close();
});

test('bad-shot cells: five a row at full width, the selection outline, and the enlarge control on hover', async () => {
  const { page, errors, close } = await openStill();
  const accent = await accentOf(page);
  const photos = Array.from({ length: 7 }, (_, i) => photo(`s${i}.jpg`, { bad_shot: { blur: 0.9 - i * 0.05, underexposed: i === 0 ? 0.6 : null } }));
  await page.evaluate((view) => window.component.badShots(view), { photos, groups: [], reclaimable_bytes: 0, total_files: 7 });
  // The results column is at most 62rem wide: five cells of at least 11rem fit.
  await page.evaluate(() => (document.querySelector('main').style.maxWidth = '62rem'));
  const tops = await page.locator('.blur-grid .cell').evaluateAll((cells) => cells.map((c) => c.getBoundingClientRect().top));
  assert.equal(tops.filter((t) => t === tops[0]).length, 5);

  const cell = page.locator('.cell').first();
  await page.mouse.move(0, 0);
  await settled(page);
  assert.equal((await look(cell.locator('.expand'))).opacity, '0');
  assert.equal(await cell.locator('.badge-flag').count(), 2);
  await cell.click();
  await page.mouse.move(0, 0);
  await settled(page);
  const outline = (c) => getComputedStyle(c, '::after').boxShadow;
  assert.equal(await cell.evaluate(outline), `${accent} 0px 0px 0px 2px inset`);
  assert.equal(await page.locator('.cell').nth(1).evaluate(outline), 'rgba(0, 0, 0, 0) 0px 0px 0px 2px inset');
  assert.equal(await cell.locator('.check').textContent(), '✓');
  assert.equal(await page.locator('.blur-actions .btn-danger').textContent(), 'Move 1 photo to the trash');
  await cell.hover();
  await settled(page);
  assert.equal((await look(cell.locator('.expand'))).opacity, '1');
  assert.equal(await cell.locator('.expand').evaluate((e) => getComputedStyle(e).cursor), 'zoom-in');
  await cell.locator('.expand').click();
  assert.deepEqual(await page.evaluate(() => window.__events), [['expand', [0, 1, 2, 3, 4, 5, 6], 0]]);
  // Opening the viewer left the selection as it was.
  assert.equal(await page.locator('.cell.sel').count(), 1);
  assert.deepEqual(errors, []);
  await close();
});
