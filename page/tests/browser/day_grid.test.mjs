// The day grid on its own in Chromium: what it shows, and what it reports to the App when a
// photo is opened, photos are picked and compared, or the grid is closed.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { componentEnv } from './harness.mjs';

const env = componentEnv('components/day_grid_entry.tsx');

function photo(name, hue, extra = {}) {
  return {
    path: `/photos/${name}`,
    name,
    size: 1000,
    width: 400,
    height: 300,
    taken: 1714564800,
    blur: 2,
    preview: `/photos/${name}`,
    thumb: `/previews/${name}.jpg`,
    measurements: {},
    bad_shot: {},
    library: false,
    missing: false,
    lat: null,
    lon: null,
    preview_dims: null,
    format: 'JPG',
    device: null,
    colour: hue === null ? null : { hue, coverage: 0.5 },
    kind: null,
    ...extra,
  };
}

// Given order: a (hue 200), b (10), c (no colour), d (20). By colour: a, b, d, c.
const dayPhotos = [photo('a.jpg', 200), photo('b.jpg', 10), photo('c.jpg', null, { thumb: null }), photo('d.jpg', 20)];

async function openGrid(props) {
  const opened = await env.open();
  await opened.page.evaluate((p) => window.component.mount(p), props);
  await opened.page.locator('.review-grid').waitFor();
  return { ...opened, events: () => opened.page.evaluate(() => window.__gridEvents) };
}

const cellNames = (page) => page.locator('.review-name').allTextContents();

test('shows the photos in the given order with Close focused; a click opens the shown list', async () => {
  const { page, events, errors, close } = await openGrid({ title: 'Wednesday, May 1, 2024', photos: dayPhotos });
  assert.equal(await page.getByRole('dialog').getAttribute('aria-label'), 'Wednesday, May 1, 2024');
  assert.equal(await page.locator('.grid-head h2').textContent(), 'Wednesday, May 1, 2024');
  assert.deepEqual(await cellNames(page), ['a.jpg', 'b.jpg', 'c.jpg', 'd.jpg']);
  // A photo without a thumbnail shows its preview.
  assert.match(await page.locator('.review-thumb img').nth(2).getAttribute('src'), /%2Fphotos%2Fc\.jpg$/);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Close');
  assert.equal(await page.locator('.review-pick').count(), 0);

  const sortButton = page.locator('.grid-head .btn-tint');
  assert.equal(await sortButton.textContent(), 'Sort by colour');
  await sortButton.click();
  assert.equal(await sortButton.getAttribute('aria-pressed'), 'true');
  assert.equal(await sortButton.textContent(), 'Sort by date');
  assert.deepEqual(await cellNames(page), ['a.jpg', 'b.jpg', 'd.jpg', 'c.jpg']);
  await page.locator('.review-cell').nth(2).click();
  assert.deepEqual(await events(), [{ name: 'select', position: 2, photos: ['a.jpg', 'b.jpg', 'd.jpg', 'c.jpg'] }]);
  assert.deepEqual(errors, []);
  await close();
});

test('compare mode: picks by mark, the hint and the count, Compare in shown order, Cancel', async () => {
  const { page, events, close } = await openGrid({ title: 'Day', photos: dayPhotos });
  const compare = page.getByRole('button', { name: 'Compare', exact: true });
  const hint = page.locator('.modal-hint');
  const pick = (i) => page.locator('.review-pick').nth(i);

  await compare.click();
  assert.equal(await hint.textContent(), 'Pick two or more photos (the mark in the top-left corner) to compare them side by side.');
  assert.equal(await compare.isDisabled(), true);

  await pick(3).click();
  assert.equal(await pick(3).getAttribute('aria-pressed'), 'true');
  assert.match(await pick(3).getAttribute('class'), /\bon\b/);
  // One pick: still the hint, still disabled.
  assert.equal(await hint.textContent(), 'Pick two or more photos (the mark in the top-left corner) to compare them side by side.');
  assert.equal(await compare.isDisabled(), true);

  // From the keyboard: Enter picks, Space unpicks and picks again; neither opens the photo.
  await pick(0).focus();
  await page.keyboard.press('Enter');
  assert.equal(await hint.textContent(), '2 photos selected');
  await page.keyboard.press(' ');
  assert.equal(await pick(0).getAttribute('aria-pressed'), 'false');
  await page.keyboard.press(' ');
  assert.equal(await pick(0).getAttribute('aria-pressed'), 'true');
  assert.deepEqual(await events(), []);

  // The picks survive the colour order, and go out in the new shown order.
  await page.locator('.grid-head .btn-tint').click();
  assert.deepEqual(await cellNames(page), ['a.jpg', 'b.jpg', 'd.jpg', 'c.jpg']);
  assert.equal(await pick(2).getAttribute('aria-pressed'), 'true');
  await compare.click();
  assert.deepEqual(await events(), [{ name: 'compare', photos: ['a.jpg', 'd.jpg'] }]);
  // The grid stays in compare mode with its picks; a click beside the mark still opens the photo.
  assert.equal(await hint.textContent(), '2 photos selected');
  await page.locator('.review-name').nth(1).click();
  assert.deepEqual((await events())[1], { name: 'select', position: 1, photos: ['a.jpg', 'b.jpg', 'd.jpg', 'c.jpg'] });

  await page.getByRole('button', { name: 'Cancel' }).click();
  assert.equal(await page.locator('.review-pick').count(), 0);
  assert.equal(await hint.count(), 0);
  await compare.click();
  assert.equal(await page.locator('.review-pick.on').count(), 0);
  await close();
});

test('a path listed twice is picked in both cells and compared twice', async () => {
  const twice = [photo('a.jpg', 30), photo('b.jpg', 40), photo('a.jpg', 30)];
  const { page, events, close } = await openGrid({ title: 'Day', photos: twice });
  await page.getByRole('button', { name: 'Compare', exact: true }).click();
  await page.locator('.review-pick').nth(0).click();
  assert.deepEqual(await page.locator('.review-pick').evaluateAll((marks) => marks.map((m) => m.getAttribute('aria-pressed'))), [
    'true',
    'false',
    'true',
  ]);
  await page.locator('.review-pick').nth(1).click();
  await page.getByRole('button', { name: 'Compare', exact: true }).click();
  assert.deepEqual(await events(), [{ name: 'compare', photos: ['a.jpg', 'b.jpg', 'a.jpg'] }]);
  await close();
});

// A grid brought back after the window reloaded the page opens with the picks it had.
test('opened with picks: picking at once, those marked; each change is reported', async () => {
  const { page, close } = await openGrid({ title: 'Day', photos: dayPhotos, picks: ['/photos/b.jpg', '/photos/d.jpg'] });
  const pressed = () => page.locator('.review-pick').evaluateAll((marks) => marks.map((m) => m.getAttribute('aria-pressed')));
  assert.deepEqual(await pressed(), ['false', 'true', 'false', 'true']);
  assert.equal(await page.locator('.modal-hint').textContent(), '2 photos selected');
  const picks = () => page.evaluate(() => window.__gridPicks);
  assert.deepEqual(await picks(), []);
  await page.locator('.review-pick').nth(0).click();
  await page.getByRole('button', { name: 'Cancel' }).click();
  assert.deepEqual(await picks(), [['/photos/b.jpg', '/photos/d.jpg', '/photos/a.jpg'], []]);
  await close();
});

test('no colour-order button without colours or from a colour card; Escape and the backdrop close', async () => {
  const { page, events, close } = await openGrid({ title: 'Day', photos: [photo('x.jpg', null), photo('y.jpg', null)] });
  assert.equal(await page.locator('.grid-head .btn-tint').count(), 0);
  await page.evaluate(
    (p) => window.component.mount({ title: 'Red', photos: p, colourSorted: true }),
    [photo('r.jpg', 30)],
  );
  assert.equal(await page.locator('.grid-head .btn-tint').count(), 0);
  await page.keyboard.press('Escape');
  await page.mouse.click(5, 5);
  await page.locator('.review-cell').click();
  assert.deepEqual(await events(), [{ name: 'close' }, { name: 'close' }, { name: 'select', position: 0, photos: ['r.jpg'] }]);
  await close();
});
