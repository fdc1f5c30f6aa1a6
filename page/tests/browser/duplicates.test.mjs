// The Duplicates tab in the page against the fake host: its texts, order, keep choices, the
// slider's delayed regroup and the callbacks that reach the shell.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { openDuplicates, photo, sampleView } from './fixtures.mjs';
import { browserEnv, idle } from './harness.mjs';

const env = browserEnv();

const duplicates = (view = sampleView(), extra = {}) => openDuplicates(env, view, extra);

const cardTexts = (page, css) => page.locator(`.group-card ${css}`).allTextContents();

describe('the Duplicates tab', () => {
  test('group cards: titles, kinds, keepers, hints and trash counts, oldest group first', async () => {
    const { page, errors, close } = await duplicates();
    assert.deepEqual(await page.locator('.group-card').evaluateAll((cards) => cards.map((c) => c.dataset.group)), ['1', '2', '0']);
    assert.deepEqual(await cardTexts(page, '.group-label'), [
      'Group 1 of 3 · raw + JPEG of one shot',
      'Group 2 of 3 · similar · ~93%',
      'Group 3 of 3 · exact duplicates',
    ]);
    assert.deepEqual(await cardTexts(page, '.group-hint'), [
      'Kept because it is the raw file. Click another photo to keep it instead.',
      'Kept because it is the sharpest. Click another photo to keep it instead.',
      'Kept because it is the most recent. Click another photo to keep it instead.',
    ]);
    assert.deepEqual(await cardTexts(page, '.btn-danger'), ['Move 1 photo to the trash', 'Move 1 photo to the trash', 'Move 2 photos to the trash']);
    assert.deepEqual(await cardTexts(page, '.btn-ghost'), ['Compare', 'Compare', 'Compare']);
    assert.deepEqual(await page.locator('.photo-card.keep .name').allTextContents(), ['IMG_0001.CR2', 'forest sharp.jpg', 'beach copy 2.jpg']);
    assert.deepEqual(await page.locator('.badge').allTextContents(), ['Kept', 'Kept', 'Kept']);

    // First lines: the raw file's extension, pixel sizes, nothing for width 0; second lines: date and size.
    const first = await page.locator('[data-group="1"] .photo-card').first().locator('.meta').allTextContents();
    assert.deepEqual(first, ['IMG_0001.CR2CR2', 'May 1, 202420 MB']);
    assert.deepEqual(await page.locator('[data-group="1"] .photo-card').nth(1).locator('.meta').first().textContent(), 'IMG_0001.JPG4000 × 3000');
    assert.deepEqual(await page.locator('[data-group="2"] .photo-card').nth(1).locator('.meta').first().textContent(), 'forest sharp.jpg');
    assert.equal(await page.locator('.photo-card .name').first().getAttribute('title'), '/photos/IMG_0001.CR2');

    // Pictures: the thumbnail, else the preview; lazy and asynchronous.
    const imgs = await page.locator('[data-group="1"] .thumb img').evaluateAll((list) =>
      list.map((i) => [decodeURIComponent(i.getAttribute('src')), i.alt, i.loading, i.decoding]),
    );
    assert.deepEqual(imgs, [
      ['/asset//photos/IMG_0001.CR2', 'IMG_0001.CR2', 'lazy', 'async'],
      ['/asset//cache/previews/IMG_0001.JPG.thumb.jpg', 'IMG_0001.JPG', 'lazy', 'async'],
    ]);
    assert.deepEqual(errors, []);
    await close();
  });

  test('keeping another photo moves the mark and the badge, and the line says whose choice it is; the suggestion brings its reason back', async () => {
    const view = sampleView();
    // Two copies of one name in two folders, the suggestion among them: it is named with its folder.
    view.photos[6] = { ...view.photos[6], name: 'forest.jpg', path: '/photos/2023/forest.jpg' };
    view.groups[2].reason = 'library';
    const { page, fake, close } = await duplicates(view);
    const group = page.locator('[data-group="0"]');
    await group.locator('.photo-card').first().click();
    assert.equal(await group.locator('.photo-card.keep .name').textContent(), 'beach.jpg');
    assert.equal(await group.locator('.badge').count(), 1);
    assert.equal(await group.locator('.group-hint').textContent(), 'Kept by your choice. Pelvor suggested beach copy 2.jpg because it is the most recent.');
    // A suggestion without words of its own is still named; so is its folder, where a name is shared.
    const similar = page.locator('[data-group="2"]');
    await similar.locator('.photo-card').first().click();
    assert.equal(await similar.locator('.group-hint').textContent(), 'Kept by your choice. Pelvor suggested forest.jpg in /photos/2023.');
    await group.locator('.photo-card').nth(2).click();
    assert.match(await group.locator('.group-hint').textContent(), /^Kept because it is the most recent\./);
    assert.deepEqual(await fake.calls(), [], 'keeping is the page’s own business');
    await close();
  });

  test('the enlarge control does not keep; the order toggle reverses the cards', async () => {
    const { page, close } = await duplicates();
    const group = page.locator('[data-group="0"]');
    // A click on the control, then Enter on it: the viewer over the group's photos at that one.
    await group.locator('.photo-card').first().hover();
    await group.locator('.photo-card').first().locator('.expand').click();
    assert.equal(await page.locator('.lightbox').getAttribute('aria-label'), 'beach.jpg');
    await page.keyboard.press('Escape');
    await page.locator('.lightbox').waitFor({ state: 'detached' });
    await group.locator('.photo-card').nth(1).locator('.expand').focus();
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('.lightbox').getAttribute('aria-label'), 'beach copy.jpg');
    await page.keyboard.press('Escape');
    await page.locator('.lightbox').waitFor({ state: 'detached' });
    assert.equal(await group.locator('.photo-card.keep .name').textContent(), 'beach copy 2.jpg');
    assert.equal(await group.locator('.expand').first().getAttribute('aria-label'), 'View larger');

    const sort = page.locator('.btn-sort');
    assert.equal(await sort.textContent(), 'Oldest first');
    assert.equal(await sort.getAttribute('title'), 'Sort by date');
    await sort.click();
    assert.equal(await sort.getAttribute('class'), 'btn-ghost btn-sort desc');
    assert.equal(await sort.textContent(), 'Newest first');
    assert.deepEqual(await page.locator('.group-card').evaluateAll((cards) => cards.map((c) => c.dataset.group)), ['0', '2', '1']);
    assert.match(await page.locator('.group-label').first().textContent(), /^Group 1 of 3/);
    // Another tab and back: oldest first again.
    await page.locator('.tab', { hasText: 'Folders' }).click();
    await page.locator('.tab', { hasText: 'Duplicates' }).click();
    assert.equal(await page.locator('.btn-sort').textContent(), 'Oldest first');
    await close();
  });

  test('the slider: its percent, one regroup 200 ms after the last move, keep choices of unchanged groups kept', async () => {
    const view = sampleView();
    const { page, fake, close } = await duplicates(view);
    const slider = page.locator('#sim-slider');
    assert.deepEqual(
      await slider.evaluate((s) => [s.min, s.max, s.step, s.value, document.querySelector('label[for="sim-slider"]').textContent]),
      ['0', '32', '1', '28', 'Similarity threshold'],
    );
    const value = page.locator('.toolbar-value');
    const readings = [];
    for (const v of ['0', '16', '28', '32']) {
      await slider.fill(v);
      readings.push(await value.textContent());
    }
    assert.deepEqual(readings, ['~100%', '~88%', '~78%', '~75%']);

    await page.locator('[data-group="0"] .photo-card').first().click();
    for (const v of ['27', '24', '20']) {
      await slider.fill(v);
      await page.clock.runFor(150);
    }
    assert.deepEqual(await fake.calls(), []);
    await page.clock.runFor(50);
    await page.waitForFunction(() => window.__pelvorFake.calls.length === 1);
    assert.deepEqual(await fake.calls(), [{ cmd: 'regroup', args: { threshold: 20, days: null, withPhotos: false } }]);
    await idle(page);
    assert.equal(await page.locator('[data-group="0"] .photo-card.keep .name').textContent(), 'beach.jpg');
    await close();
  });

  test('no groups: the toolbar stays over the empty state with the number of photos checked', async () => {
    for (const [total, body] of [
      [1, 'Pelvor checked 1 photo: nothing matches at this threshold.'],
      [12, 'Pelvor checked 12 photos: nothing matches at this threshold.'],
    ]) {
      const photos = Array.from({ length: total }, (_, i) => photo(`p${i}.jpg`));
      const { page, close } = await duplicates({ photos, groups: [], reclaimable_bytes: 0, total_files: total });
      assert.equal(await page.locator('.toolbar #sim-slider').count(), 1);
      assert.equal(await page.locator('.empty h2').textContent(), 'No duplicates.');
      assert.equal(await page.locator('.empty p').textContent(), body);
      assert.equal(await page.locator('.summary .text').textContent(), 'No duplicates.');
      await close();
    }
  });

  test('a keeper kept for its date, its file, its picture or its being here says so', async () => {
    const reads = {
      captured: "Kept because it carries the camera's capture date. Click another photo to keep it instead.",
      oldest: 'Kept because it is the oldest file. Click another photo to keep it instead.',
      lossless: 'Kept because it is a lossless copy of the missing original. Click another photo to keep it instead.',
      present: 'Kept because it is the only one on this computer. Click another photo to keep it instead.',
    };
    for (const [reason, hint] of Object.entries(reads)) {
      const view = sampleView();
      view.groups[0].reason = reason;
      const { page, errors, close } = await duplicates(view);
      assert.equal(await page.locator('[data-group="0"] .group-hint').textContent(), hint);
      assert.deepEqual(errors, []);
      await close();
    }
  });

  test('a group whose reason has no text of its own shows the general hint', async () => {
    const view = sampleView();
    view.groups[0].reason = 'library';
    const { page, close } = await duplicates(view);
    assert.match(await page.locator('[data-group="0"] .group-hint').textContent(), /^Suggestion: /);
    await close();
  });
});
