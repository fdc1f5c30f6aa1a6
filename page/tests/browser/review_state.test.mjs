// The review's state through the flows that reshape it, against the fake host: keep choices that
// outlive regroups of the same groups, the cursor in the order the screen shows, what a move
// reports when the regroup after it fails, regroup failures shown where the user is, and the name
// Export suggests.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { openDuplicates, sampleView, scanAnswers } from './fixtures.mjs';
import { browserEnv, idle } from './harness.mjs';
import { batch, receipt } from './trash_flows.mjs';

const env = browserEnv();

const REGROUP_FAILED = 'The groups could not be updated. What is shown may be out of date.';
const regroupCount = (page) => page.evaluate(() => window.__pelvorFake.calls.filter((c) => c.cmd === 'regroup').length);
const kept = (page, g) => page.locator(`[data-group="${g}"] .photo-card.keep .name`).textContent();
const tab = (page, name) => page.locator('.tabs .tab', { hasText: name }).click();

// Waits until `n` more regroups have been asked for and their answers drawn.
async function regrouped(page, before, n = 1) {
  await page.waitForFunction((want) => window.__pelvorFake.calls.filter((c) => c.cmd === 'regroup').length >= want, before + n);
  await idle(page);
}

// Moves the slider to `threshold`, with `view` as the regroup's answer, and waits until it is drawn.
async function regroupTo(page, fake, view, threshold) {
  await fake.answer('regroup', { ok: view });
  const n = await regroupCount(page);
  await page.locator('#sim-slider').fill(String(threshold));
  await page.clock.runFor(200);
  await regrouped(page, n);
}

describe('keep choices', () => {
  test('outlive the slider, a day ticked and unticked and a visit to the trash; the trash then spares them', async () => {
    const trash = [batch('1714564800000', ['x.jpg'])];
    const { page, close } = await openDuplicates(env, sampleView(), { list_trash: { ok: trash } });
    // The exact copies suggest the most recent; the first is chosen instead.
    await page.locator('[data-group="0"] .photo-card').first().click();
    assert.equal(await kept(page, 0), 'beach.jpg');

    const slider = page.locator('#sim-slider');
    let n = await regroupCount(page);
    await slider.fill('27');
    await slider.fill('28');
    await page.clock.runFor(200);
    await regrouped(page, n);
    assert.equal(await kept(page, 0), 'beach.jpg', 'after the slider');

    await tab(page, 'Gallery');
    n = await regroupCount(page);
    await page.locator('.day', { hasText: 'May 6, 2024' }).locator('.day-check').click();
    await regrouped(page, n);
    await page.locator('.day', { hasText: 'May 6, 2024' }).locator('.day-check').click();
    await regrouped(page, n, 2);
    await tab(page, 'Duplicates');
    assert.equal(await kept(page, 0), 'beach.jpg', 'after a day ticked and unticked');

    await page.locator('.topbar .trash-link', { hasText: 'Trash' }).click();
    await page.locator('.trash-link.on').waitFor();
    n = await regroupCount(page);
    await page.locator('.topbar .trash-link', { hasText: 'Trash' }).click();
    await page.locator('main.results').waitFor();
    await page.clock.runFor(200);
    await regrouped(page, n);
    await tab(page, 'Duplicates');
    assert.equal(await kept(page, 0), 'beach.jpg', 'after the trash screen');

    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    const names = await page.locator('.modal-wide .review-cell .review-name').allTextContents();
    assert.deepEqual(names, ['beach copy.jpg', 'beach copy 2.jpg']);
    await close();
  });

  test('hold in a group narrowed around the kept photo, and fall back to the suggestion only where it left', async () => {
    const { page, fake, close } = await openDuplicates(env);
    await page.locator('[data-group="0"] .photo-card').first().click();
    await page.locator('[data-group="2"] .photo-card').first().click();
    // A stricter threshold takes the third copy out of the exact group: the kept one stays.
    const stricter = sampleView();
    stricter.groups[0] = { ...stricter.groups[0], indices: [0, 1], suggested: 1 };
    await regroupTo(page, fake, stricter, 20);
    assert.equal(await kept(page, 0), 'beach.jpg');
    assert.equal(await kept(page, 2), 'forest.jpg');
    // Without the kept photo the group shows its suggestion; the other choice holds.
    const without = sampleView();
    without.groups[0] = { ...without.groups[0], indices: [1, 2], suggested: 0 };
    await regroupTo(page, fake, without, 16);
    assert.equal(await kept(page, 0), 'beach copy.jpg');
    assert.equal(await kept(page, 2), 'forest.jpg');
    await close();
  });

  test('two kept in one group: its trash button counts what the confirmation lists', async () => {
    const { page, fake, close } = await openDuplicates(env);
    // One photo kept in each of two narrower groupings, then the whole group again.
    const first = sampleView();
    first.groups[0] = { ...first.groups[0], indices: [0, 1], suggested: 1 };
    await regroupTo(page, fake, first, 20);
    await page.locator('[data-group="0"] .photo-card', { hasText: 'beach.jpg' }).click();
    const second = sampleView();
    second.groups[0] = { ...second.groups[0], indices: [1, 2], suggested: 0 };
    await regroupTo(page, fake, second, 16);
    await page.locator('[data-group="0"] .photo-card', { hasText: 'beach copy 2.jpg' }).click();
    await regroupTo(page, fake, sampleView(), 28);
    assert.equal(await kept(page, 0), 'beach copy 2.jpg');

    const button = page.locator('[data-group="0"] .group-foot .btn-danger');
    assert.equal(await button.textContent(), 'Move 1 photo to the trash');
    await button.click();
    const names = await page.locator('.modal-wide .review-cell .review-name').allTextContents();
    assert.deepEqual(names, ['beach copy.jpg']);
    await close();
  });
});

describe('the Duplicates cursor', () => {
  test('moves through the groups in the order the screen shows them', async () => {
    const { page, close } = await openDuplicates(env);
    const cursor = () =>
      page.evaluate(() => {
        const card = document.querySelector('[data-cursor="true"]');
        const group = card.closest('.group-card');
        return [Number(group.dataset.group), [...group.querySelectorAll('.photo-card')].indexOf(card)];
      });
    // Oldest first: the raw pair (group 1), the forest shots (2), the beach copies (0).
    const walk = [
      ['ArrowRight', [1, 1]],
      ['ArrowDown', [2, 0]],
      ['ArrowDown', [0, 0]],
      ['ArrowDown', [0, 0]],
      ['ArrowUp', [2, 0]],
      ['ArrowUp', [1, 0]],
      ['ArrowUp', [1, 0]],
    ];
    for (const [key, at] of walk) {
      await page.keyboard.press(key);
      assert.deepEqual(await cursor(), at, key);
    }
    // Newest first reverses the way down.
    await page.locator('.btn-sort').click();
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await cursor(), [1, 0]);
    await page.keyboard.press('ArrowUp');
    assert.deepEqual(await cursor(), [2, 0]);
    await close();
  });
});

describe('failures where the user is', () => {
  test('a move whose regroup fails still shows its toast and the trash, with the regroup error', async () => {
    const view = sampleView();
    const after = [batch('1714564800000', ['beach.jpg', 'beach copy.jpg'])];
    const { page, fake, close } = await openDuplicates(env, view, {
      trash_photos: receipt(2, '1714564800000'),
      list_trash: { ok: after },
      regroup: [{ ok: view }, { ok: view }, { error: 'busy' }],
    });
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    await page.locator('.toast').waitFor();
    assert.equal(await page.locator('.toast-undo').count(), 1);
    assert.deepEqual(await page.locator('.results > .error').allTextContents(), [REGROUP_FAILED]);
    assert.equal(await page.locator('.topbar .trash-link .count').textContent(), '2');
    assert.ok((await fake.commands()).includes('list_trash'));
    await close();
  });

  test('a failed regroup of the slider, of a day or of the Pictures include shows on the results screen', async () => {
    const answers = {
      default_photos_library_path: { ok: '/home/me/Pictures' },
      photos_days: { ok: [] },
      include_photos_in_scan: { ok: 0 },
    };
    const { page, fake, close } = await openDuplicates(env, sampleView(), answers);
    const error = page.locator('.results > .error');
    await fake.answer('regroup', { error: 'busy' });
    await page.locator('#sim-slider').fill('20');
    await page.clock.runFor(200);
    await error.waitFor();
    assert.equal(await error.textContent(), REGROUP_FAILED);

    for (const [act, threshold] of [
      [() => page.locator('.day', { hasText: 'May 6, 2024' }).locator('.day-check').click(), '21'],
      [() => page.locator('.days-bar .btn-photos').click(), '22'],
    ]) {
      // The line goes with a regroup that works.
      await fake.answer('regroup', { ok: sampleView() });
      await page.locator('#sim-slider').fill(threshold);
      await page.clock.runFor(200);
      await error.waitFor({ state: 'detached' });
      await tab(page, 'Gallery');
      await fake.answer('regroup', { error: 'busy' });
      await act();
      await error.waitFor();
      assert.equal(await error.textContent(), REGROUP_FAILED);
      await tab(page, 'Duplicates');
    }
    await close();
  });
});

describe('layers over a new view', () => {
  test('a viewer opened as the results appear stays open on its photo when the next view arrives', async () => {
    // The second answer has the groups in another order: the viewer follows its photo there.
    const second = sampleView();
    second.groups.reverse();
    const { page, fake, close } = await env.open({
      answers: scanAnswers(sampleView(), { regroup: [{ ok: sampleView() }, { ok: second }] }),
      storage: { 'pelvor-guide-seen': '1' },
    });
    await fake.queueDialog(['/photos']);
    await page.locator('.dropzone .btn-primary').click();
    await page.locator('main.results').waitFor();
    // At once, before the regroup that follows every arrival on the results.
    await tab(page, 'Duplicates');
    await page.locator('[data-group="0"] .photo-card').nth(1).locator('.expand').click();
    const viewer = page.locator('.lightbox');
    assert.equal(await viewer.getAttribute('aria-label'), 'beach copy.jpg');
    assert.equal(await regroupCount(page), 1);

    await page.clock.runFor(200);
    await regrouped(page, 1);
    assert.equal(await page.locator('[data-group="2"] .group-label').textContent(), 'Group 3 of 3 · exact duplicates');
    assert.equal(await viewer.count(), 1, 'the viewer closed');
    assert.equal(await viewer.getAttribute('aria-label'), 'beach copy.jpg');
    assert.equal(await viewer.locator('.lightbox-counter').textContent(), '2 / 3');
    // Keeping from the viewer keeps in the group that holds the photo now.
    await viewer.locator('.lightbox-keep').click();
    assert.equal(await viewer.locator('.lightbox-keep').textContent(), 'Kept');
    await page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'detached' });
    assert.equal(await kept(page, 2), 'beach copy.jpg');
    await close();
  });
});

describe('Export', () => {
  test('suggests the last non-empty piece of the one folder, else "pelvor-project"', async () => {
    for (const [folder, name] of [
      ['/photos/Holiday/', 'Holiday'],
      ['/', 'pelvor-project'],
    ]) {
      const { page, fake, close } = await env.open({
        answers: { ...scanAnswers(), export_estimate: { ok: { photos: 1, bytes: 340, skipped: { library: 0, unsafe_name: 0, outside_roots: 0 } } } },
        storage: { 'pelvor-guide-seen': '1' },
      });
      await fake.queueDialog([folder]);
      await page.locator('.dropzone .btn-primary').click();
      await page.locator('main.results').waitFor();
      await page.locator('.topbar .trash-link', { hasText: 'Send' }).click();
      await page.getByRole('button', { name: /To a \.pelvor file/ }).click();
      await fake.queueDialog(null);
      await page.getByRole('button', { name: 'Export…' }).click();
      await idle(page);
      assert.equal((await fake.dialogs()).at(-1).options.defaultPath, `${name}.pelvor`, folder);
      await close();
    }
  });
});
