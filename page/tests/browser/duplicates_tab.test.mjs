// The Duplicates tab on its own: what it reports to the App, and a review of thousands of groups,
// of which only the cards in and near the window are drawn.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { photo } from './fixtures.mjs';
import { componentEnv } from './harness.mjs';

const env = componentEnv('components/duplicates_entry.tsx');

// `count` groups of two photos, one day apart, listed newest first (the tab shows oldest first).
function bigView(count) {
  const photos = [];
  const groups = [];
  for (let g = 0; g < count; g += 1) {
    const taken = 1600000000 + (count - g) * 86400;
    photos.push(photo(`g${g}-a.jpg`, { taken }), photo(`g${g}-b.jpg`, { taken: taken + 60 }));
    groups.push({ indices: [2 * g, 2 * g + 1], suggested: 1, kind: 'similar', similarity: 90, reason: 'sharp' });
  }
  return { photos, groups, reclaimable_bytes: 1, total_files: photos.length };
}

async function mount(props) {
  const opened = await env.open();
  await opened.page.evaluate((p) => window.component.mount(p), props);
  await opened.page.locator('.toolbar').waitFor();
  return { ...opened, events: () => opened.page.evaluate(() => window.__dupEvents.splice(0)) };
}

test('every callback names the group by its index in the answer, not by its place on screen', async () => {
  const view = bigView(3);
  const { page, events, close } = await mount({ view, kept: [1, 1, 1], simThreshold: 28, cursor: null });
  // Shown oldest first: group 2 is the first card.
  const first = page.locator('.group-card').first();
  assert.equal(await first.getAttribute('data-group'), '2');
  await first.locator('.photo-card').first().click();
  await first.locator('.photo-card').first().locator('.expand').click();
  await first.locator('.btn-ghost').click();
  await first.locator('.btn-danger').click();
  await page.locator('#sim-slider').fill('12');
  assert.deepEqual(await events(), [
    ['keep', 2, 0],
    ['expand', 2, 0],
    ['compare', 2],
    ['trash', 2],
    ['threshold', 12],
  ]);
  await close();
});

// camera/IMG_0001.jpg and backup/IMG_0001.jpg look alike by name: each says its folder, shortened
// in the middle when long and whole on hover; a name of its own needs none.
test('members of a group that share a file name show their folders', async () => {
  const long = '/home/me/Pictures/Holidays 2024/Camera uploads';
  const photos = [
    photo('IMG_0001.jpg', { path: `${long}/IMG_0001.jpg` }),
    photo('img_0001.JPG', { path: '/home/me/backup/img_0001.JPG' }),
    photo('beach.jpg'),
  ];
  const view = { photos, groups: [{ indices: [0, 1, 2], suggested: 0, kind: 'exact', similarity: 100, reason: null }], reclaimable_bytes: 1, total_files: 3 };
  const { page, errors, close } = await mount({ view, kept: [0], simThreshold: 28, cursor: null });
  const folders = page.locator('.photo-card').evaluateAll((cards) =>
    cards.map((c) => {
      const f = c.querySelector('.folder');
      return f && [f.textContent, f.getAttribute('title')];
    }),
  );
  assert.deepEqual(await folders, [
    ['/home/me/Pictu…/Camera uploads', long],
    ['/home/me/backup', '/home/me/backup'],
    null,
  ]);
  assert.deepEqual(errors, []);
  await close();
});

test('thousands of groups: the cards near the window are drawn, the rest stands as space', async () => {
  const count = 3000;
  const { page, errors, close } = await mount({ view: bigView(count), kept: Array(count).fill(1), simThreshold: 28, cursor: null });
  const drawn = () => page.locator('.group-card').count();
  assert.ok((await drawn()) < 60, `${await drawn()} cards drawn`);
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  assert.ok(height > count * 300, `the page is only ${height} px high`);

  // The last card at the bottom of the page.
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  const last = page.locator('.group-card', { hasText: 'Group 3,000 of 3,000' });
  await last.waitFor();
  assert.equal(await last.getAttribute('data-group'), '0');
  assert.ok(await last.isVisible());
  assert.ok((await drawn()) < 60);

  // Keeping a photo far down redraws that card only.
  await last.locator('.photo-card').first().click();
  assert.deepEqual(await page.evaluate(() => window.__dupEvents.splice(0)), [['keep', 0, 0]]);
  assert.deepEqual(errors, []);
  await close();
});

test('the card under the keyboard cursor is drawn wherever it is, to be scrolled to', async () => {
  const count = 3000;
  const view = bigView(count);
  const props = { view, kept: Array(count).fill(1), simThreshold: 28, cursor: { group: 500, pos: 1 } };
  const { page, close } = await mount(props);
  const card = page.locator('[data-cursor="true"]');
  assert.equal(await card.count(), 1);
  assert.equal(await page.locator('.group-card').filter({ has: card }).getAttribute('data-group'), '500');
  assert.match(await page.locator('.group-card').filter({ has: card }).locator('.group-label').textContent(), /^Group 2,500 of 3,000/);
  await card.evaluate((el) => el.scrollIntoView({ block: 'nearest' }));
  assert.ok(await card.isVisible());
  const box = await card.boundingBox();
  assert.ok(box.y >= 0 && box.y + box.height <= 760, JSON.stringify(box));
  await close();
});

// A card that leaves the window takes its pictures with it: the web view would otherwise keep every
// picture scrolled past decoded until the next garbage collection.
test('the pictures of cards that left the window are let go; those drawn keep theirs', async () => {
  const count = 3000;
  const { page, errors, close } = await mount({ view: bigView(count), kept: Array(count).fill(1), simThreshold: 28, cursor: null });
  await page.evaluate(() => {
    window.__removedImages = [];
    new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.removedNodes) if (n instanceof Element) window.__removedImages.push(...n.querySelectorAll('img'));
    }).observe(document.body, { childList: true, subtree: true });
  });
  const first = await page.locator('.group-card img').evaluateAll((imgs) => imgs.map((i) => i.getAttribute('src')));
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await page.locator('.group-card', { hasText: 'Group 3,000 of 3,000' }).waitFor();
  const removed = await page.evaluate(() => window.__removedImages.map((i) => i.getAttribute('src')));
  assert.ok(removed.length >= first.length, `${removed.length} pictures removed`);
  assert.deepEqual(removed.filter((src) => src !== null), []);
  // The cards drawn now, and the first ones drawn again, show their pictures.
  const shown = () => page.locator('.group-card img').evaluateAll((imgs) => imgs.map((i) => i.getAttribute('src')));
  assert.ok((await shown()).every((src) => typeof src === 'string' && src !== ''));
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.locator('.group-card', { hasText: 'Group 1 of 3,000' }).waitFor();
  assert.deepEqual((await shown()).slice(0, first.length), first);
  assert.deepEqual(errors, []);
  await close();
});
