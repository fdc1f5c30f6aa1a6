// The Gallery tab in the whole page against the fake host: day cards and colour cards, the day
// selection, the Pictures include with its states and its error line, and opening days and
// colours into the day grid, with the viewer and the compare view over it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { photo, scanAnswers } from './fixtures.mjs';
import { browserEnv, idle } from './harness.mjs';

const env = browserEnv();
const MAY_1 = 1714564800; // noon UTC
const MAY_3 = MAY_1 + 2 * 86400;
const PICTURES = '/home/me/Pictures';

const colourOf = (hue) => (hue === null ? null : { hue, coverage: 0.6 });
const scanPhotos = [
  photo('red.jpg', { taken: MAY_1, size: 1_000_000, colour: colourOf(30) }),
  photo('blue.jpg', { taken: MAY_1 + 60, size: 2_000_000, colour: colourOf(250) }),
  photo('green.jpg', { taken: MAY_3, size: 3_000_000, colour: colourOf(140) }),
  photo('scan.png', { taken: 0, size: 500_000, format: 'PNG' }),
];
const view = { photos: scanPhotos, groups: [], reclaimable_bytes: 0, total_files: scanPhotos.length };
const days = [
  { key: '', count: 1, bytes: 500_000, covers: ['/previews/scan.png.jpg'] },
  { key: '2024-05-01', count: 2, bytes: 3_000_000, covers: ['/previews/red.jpg', '/previews/blue.jpg'] },
  { key: '2024-05-03', count: 1, bytes: 3_000_000, covers: ['/previews/green.jpg'] },
];
const picturesDays = [{ key: '2024-05-03', count: 2, bytes: 4_000_000, covers: ['/pics/a', '/pics/b', '/pics/c'] }];
const picturesPhotos = [photo('park.jpg', { path: `${PICTURES}/park.jpg`, taken: MAY_3 + 3600 }), photo('pond.jpg', { path: `${PICTURES}/pond.jpg`, taken: MAY_3 + 7200 })];

// A finished scan on the results screen, Gallery shown, its calls forgotten.
async function gallery(extra = {}) {
  const answers = scanAnswers(view, { days: { ok: days }, default_photos_library_path: { ok: PICTURES }, ...extra });
  const s = await env.open({ answers, storage: { 'pelvor-guide-seen': '1' } });
  await s.fake.queueDialog(['/photos']);
  await s.page.locator('.dropzone .btn-primary').click();
  await s.page.locator('.days .day-list').waitFor();
  await s.fake.clearCalls();
  return s;
}

const labels = (page) => page.locator('.day-list > li .day-label').allTextContents();
const facts = (page) => page.locator('.day-list > li .day-facts').allTextContents();
const includeButton = (page) => page.locator('.days-bar .btn-photos');
const commandsCalled = async (fake, cmd) => (await fake.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);

test('day cards in date order, the sort, the colour view, and both reset when the tab returns', async () => {
  const { page, errors, close } = await gallery();
  assert.equal(await page.locator('.days-hint').textContent(), 'Pick one or more days to narrow the Duplicates and Bad Shot tabs to them.');
  assert.deepEqual(await labels(page), ['No date', 'Wednesday, May 1, 2024', 'Friday, May 3, 2024']);
  assert.deepEqual(await facts(page), ['1 photo · 500 kB', '2 photos · 3 MB', '1 photo · 3 MB']);
  const covers = page.locator('.day-list > li').nth(1).locator('.day-covers img');
  assert.deepEqual(await covers.evaluateAll((imgs) => imgs.map((i) => [i.getAttribute('src'), i.alt, i.loading, i.decoding])), [
    ['/asset/%2Fpreviews%2Fred.jpg', '', 'lazy', 'async'],
    ['/asset/%2Fpreviews%2Fblue.jpg', '', 'lazy', 'async'],
  ]);

  const sort = page.locator('.days-bar .btn-sort:not(.btn-tint)');
  assert.equal(await sort.getAttribute('title'), 'Sort by date');
  assert.equal(await sort.textContent(), 'Oldest first');
  await sort.click();
  assert.equal(await sort.textContent(), 'Newest first');
  assert.match(await sort.getAttribute('class'), /\bdesc\b/);
  assert.deepEqual(await labels(page), ['Friday, May 3, 2024', 'Wednesday, May 1, 2024', 'No date']);

  const toggle = page.locator('.days-bar .btn-tint');
  assert.deepEqual([await toggle.textContent(), await toggle.getAttribute('aria-pressed')], ['Group by colour', 'false']);
  assert.equal(await toggle.getAttribute('title'), 'Show one card per colour instead of one per day');
  await toggle.click();
  assert.deepEqual([await toggle.textContent(), await toggle.getAttribute('aria-pressed')], ['Group by day', 'true']);
  assert.match(await toggle.getAttribute('class'), /\bon\b/);
  assert.equal(await sort.count(), 0, 'no date sort in the colour view');
  assert.deepEqual(await labels(page), ['Red', 'Green', 'Blue', 'No dominant colour']);
  assert.deepEqual(await facts(page), ['1 photo · 1 MB', '1 photo · 3 MB', '1 photo · 2 MB', '1 photo · 500 kB']);
  assert.equal(await page.locator('.day-colour .day-check').count(), 0);
  assert.equal(await page.locator('.day-colour').first().locator('.colour-dot').getAttribute('aria-hidden'), 'true');
  assert.equal(await page.locator('.day-colour').first().locator('.colour-dot').evaluate((d) => d.style.background), 'rgb(220, 40, 40)');

  await page.locator('.tab', { hasText: 'Duplicates' }).click();
  await page.locator('.tab', { hasText: 'Gallery' }).click();
  assert.deepEqual(await labels(page), ['No date', 'Wednesday, May 1, 2024', 'Friday, May 3, 2024']);
  assert.equal(await page.locator('.days-bar .btn-sort:not(.btn-tint)').textContent(), 'Oldest first');
  assert.deepEqual(errors, []);
  await close();
});

test('a selected day is marked and narrows the view, also in the colour view; Clear widens it again', async () => {
  const { page, fake, errors, close } = await gallery();
  const narrowed = { ...view, photos: scanPhotos.slice(0, 2), total_files: 2 };
  await fake.answer('regroup', { ok: narrowed });
  const may1 = page.locator('.day-list > li').nth(1);
  assert.deepEqual(
    [await may1.locator('.day-check').getAttribute('aria-label'), await may1.locator('.day-check').getAttribute('title')],
    ['Select this day', 'Select this day'],
  );
  await may1.locator('.day-check').click();
  await page.locator('.days-hint', { hasText: '1 day selected' }).waitFor();
  assert.match(await may1.getAttribute('class'), /\bon\b/);
  assert.equal(await may1.locator('.day-check').getAttribute('aria-pressed'), 'true');
  assert.deepEqual(await commandsCalled(fake, 'regroup'), [{ threshold: 28, days: ['2024-05-01'], withPhotos: false, listId: 1 }]);
  assert.equal(await page.locator('.day.on').count(), 1);
  // The check does not open the day.
  assert.equal(await page.getByRole('dialog').count(), 0);

  await page.locator('.days-bar .btn-tint').click();
  await page.locator('.day-colour').first().waitFor();
  assert.deepEqual(await labels(page), ['Red', 'Blue']);
  assert.equal(await page.locator('.days-hint').textContent(), '1 day selected');

  await fake.answer('regroup', { ok: view });
  await page.locator('.days-bar .btn-ghost', { hasText: 'Clear' }).click();
  await page.locator('.days-hint', { hasText: 'Pick one or more days' }).waitFor();
  assert.deepEqual((await commandsCalled(fake, 'regroup'))[1], { threshold: 28, days: null, withPhotos: false, listId: 1 });
  assert.deepEqual(await labels(page), ['Red', 'Green', 'Blue', 'No dominant colour']);
  assert.equal(await page.locator('.days-bar .btn-ghost', { hasText: 'Clear' }).count(), 0);
  assert.deepEqual(errors, []);
  await close();
});

test('showing Pictures: Checking…, then Updating…, then gone, with the Pictures counts on the days', async () => {
  const { page, fake, errors, close } = await gallery({ photos_days: { hold: true }, include_photos_in_scan: { hold: true } });
  const button = includeButton(page);
  assert.equal(await button.textContent(), 'Show Pictures for these dates');
  await button.click();
  await page.locator('.btn-photos', { hasText: 'Checking…' }).waitFor();
  assert.equal(await button.isDisabled(), true);
  assert.equal(await button.getAttribute('aria-busy'), 'true');
  assert.match(await button.getAttribute('class'), /\bis-busy\b/);
  assert.equal(await button.locator('svg.spinner').count(), 1);
  assert.deepEqual(await commandsCalled(fake, 'photos_days'), [{ libraryPath: PICTURES, onlyDates: ['', '2024-05-01', '2024-05-03'] }]);

  await fake.settle('photos_days', { ok: picturesDays });
  await page.locator('.btn-photos', { hasText: 'Updating…' }).waitFor();
  assert.equal(await button.isDisabled(), true);
  assert.deepEqual(await facts(page), ['1 photo · 500 kB', '2 photos · 3 MB', '1 photo · 3 MB · +2 in Pictures']);
  // Two covers of the scan's day (it has one), then two of the Pictures folder's.
  assert.equal(await page.locator('.day-list > li').nth(2).locator('.day-covers img').count(), 3);

  await fake.settle('include_photos_in_scan', { ok: 0 });
  await button.waitFor({ state: 'detached' });
  assert.deepEqual(await commandsCalled(fake, 'regroup'), [{ threshold: 28, days: null, withPhotos: false, listId: 1 }]);
  assert.deepEqual(errors, []);
  await close();
});

test('a Pictures folder that cannot be read shows the error line and the button again', async () => {
  const { page, fake, errors, close } = await gallery({ photos_days: { error: 'not a directory' } });
  await includeButton(page).click();
  await page.locator('.days > p.error').waitFor();
  assert.equal(
    await page.locator('.days > p.error').textContent(),
    'Could not read the Pictures folder. Check that it exists and that Pelvor may open it.',
  );
  assert.equal(await includeButton(page).textContent(), 'Show Pictures for these dates');
  assert.equal(await includeButton(page).isDisabled(), false);
  assert.equal((await commandsCalled(fake, 'include_photos_in_scan')).length, 0);
  // The line stays until the next include starts.
  await fake.answer('photos_days', { hold: true });
  await includeButton(page).click();
  await page.locator('.days > p.error').waitFor({ state: 'detached' });
  assert.deepEqual(errors, []);
  await close();
});

test('opening days and colours: the grid, the Pictures photos of a day, the No-date card, the layers over the grid', async () => {
  const { page, fake, errors, close } = await gallery({
    photos_days: { ok: picturesDays },
    include_photos_in_scan: { ok: 0 },
    photos_day_detail: { ok: picturesPhotos },
    detail_preview: { hold: true },
  });
  const grid = page.getByRole('dialog');
  const cells = () => grid.locator('.review-name').allTextContents();

  // The undated card opens nothing and asks for nothing.
  await page.locator('.day-list > li').nth(0).locator('.day-open').click();
  assert.equal(await grid.count(), 0);
  assert.deepEqual(await fake.calls(), []);

  // A day of the scan only.
  await page.locator('.day-list > li').nth(1).locator('.day-open').click();
  await grid.waitFor();
  assert.equal(await grid.getAttribute('aria-label'), 'Wednesday, May 1, 2024');
  assert.deepEqual(await cells(), ['red.jpg', 'blue.jpg']);
  assert.equal(await commandsCalled(fake, 'photos_day_detail').then((c) => c.length), 0);
  await grid.getByRole('button', { name: 'Close' }).click();
  await grid.waitFor({ state: 'detached' });

  // After the include, a day that the Pictures folder also has lists its photos after the scan's.
  await includeButton(page).click();
  await includeButton(page).waitFor({ state: 'detached' });
  await page.locator('.day-list > li').nth(2).locator('.day-open').click();
  await grid.waitFor();
  assert.deepEqual(await cells(), ['green.jpg', 'park.jpg', 'pond.jpg']);
  assert.deepEqual(await commandsCalled(fake, 'photos_day_detail'), [{ libraryPath: PICTURES, date: '2024-05-03' }]);

  // The viewer over the grid, opened from a cell with the keyboard, steps through the shown list
  // and has the keys: Enter and Space do not press that cell again beneath it. Escape closes it,
  // leaves the grid and gives the focus back to the cell.
  await grid.locator('.review-cell').nth(1).focus();
  await page.keyboard.press('Enter');
  await page.locator('.lightbox').waitFor();
  assert.equal(await page.locator('.lightbox-name').textContent(), 'park.jpg');
  // The scan judged its own photos for blur, never those of the Pictures folder: the viewer says
  // so of the one, nothing of the other.
  const meta = () => page.locator('.lightbox-meta > *').allTextContents();
  assert.deepEqual(await meta(), ['4000 × 3000', '2.4 MB', 'May 3, 2024', 'scroll or double-click to zoom, drag to pan']);
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.locator('.lightbox-name').textContent(), 'green.jpg');
  assert.equal((await meta()).includes('no blur found'), true);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  await page.keyboard.press(' ');
  await idle(page);
  assert.equal(await page.locator('.lightbox-name').textContent(), 'pond.jpg');
  await page.keyboard.press('Escape');
  await page.locator('.lightbox').waitFor({ state: 'detached' });
  assert.equal(await grid.count(), 1);
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelectorAll('.review-cell')[1]), true);

  // Compare two picks; Escape closes the compare view, then the grid.
  await grid.getByRole('button', { name: 'Compare', exact: true }).click();
  await grid.locator('.review-pick').nth(0).click();
  await grid.locator('.review-pick').nth(2).click();
  await grid.getByRole('button', { name: 'Compare', exact: true }).click();
  await page.locator('.compare-view').waitFor();
  assert.equal(await page.locator('.compare-view .pane').count(), 2);
  await page.keyboard.press('Escape');
  await page.locator('.compare-view').waitFor({ state: 'detached' });
  assert.equal(await grid.count(), 1);
  await page.keyboard.press('Escape');
  await grid.waitFor({ state: 'detached' });

  // A colour card opens its photos in colour order, without the colour-order button.
  await page.locator('.days-bar .btn-tint').click();
  await page.locator('.day-colour', { hasText: 'Blue' }).locator('.day-open').click();
  await grid.waitFor();
  assert.equal(await grid.getAttribute('aria-label'), 'Blue');
  assert.deepEqual(await cells(), ['blue.jpg']);
  assert.equal(await grid.locator('.btn-tint').count(), 0);
  assert.deepEqual(errors, []);
  await close();
});

test('a long library draws the rows near the window, the rest stands as space, and scrolling draws them', async () => {
  const many = Array.from({ length: 300 }, (_, i) => {
    const d = new Date(Date.UTC(2020, 0, 1 + i));
    return { key: d.toISOString().slice(0, 10), count: 1, bytes: 1000, covers: [] };
  });
  const { page, errors, close } = await gallery({ days: { ok: many } });
  const cards = page.locator('.day-list > li');
  const drawn = await cards.count();
  assert.ok(drawn > 0 && drawn < 60, `${drawn} cards drawn`);
  const { list, card, cols } = await page.evaluate(() => {
    const l = document.querySelector('.day-list');
    return {
      list: l.getBoundingClientRect().height,
      card: l.firstElementChild.getBoundingClientRect().height,
      cols: getComputedStyle(l).gridTemplateColumns.split(' ').length,
    };
  });
  assert.ok(list > (300 / cols) * card, `the list is only ${list} px high`);

  // The last day at the bottom of the page, in the window.
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await page.clock.runFor(50);
  const last = page.locator('.day-label', { hasText: 'Monday, October 26, 2020' });
  await last.waitFor();
  const box = await last.boundingBox();
  assert.ok(box.y >= 0 && box.y + box.height <= 760, JSON.stringify(box));
  assert.ok((await cards.count()) < 60);

  // Newest first from the top: it leads the list.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.locator('.days-bar .btn-sort:not(.btn-tint)').click();
  await page.clock.runFor(50);
  assert.equal(await cards.first().locator('.day-label').textContent(), 'Monday, October 26, 2020');
  assert.deepEqual(errors, []);
  await close();
});
