// The keyboard cursor of the Duplicates tab and folders dropped on the window, in the page against
// the fake host: the key table in the order the cards are shown, the layers that keep their keys,
// a cursor left outside a smaller view, and drops on each screen.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { openDuplicates, photo } from './fixtures.mjs';
import { browserEnv, idle, quiet } from './harness.mjs';

const env = browserEnv();

const DAY = 86400;
const MAY_1 = 1714564800;

// Four groups in answer order 0..3 with 3, 2, 3 and 2 members; on screen (oldest first) they stand
// 3, 1, 2, 0, so that moving down the screen is not moving in answer order.
function fourGroups() {
  const at = (d) => ({ taken: MAY_1 + d * DAY });
  const photos = [
    photo('a1.jpg', at(9)),
    photo('a2.jpg', at(9)),
    photo('a3.jpg', at(9)),
    photo('b1.jpg', at(3)),
    photo('b2.jpg', at(3)),
    photo('c1.jpg', at(5)),
    photo('c2.jpg', at(5)),
    photo('c3.jpg', at(5)),
    photo('d1.jpg', at(1)),
    photo('d2.jpg', at(1)),
  ];
  const group = (indices, suggested) => ({ indices, suggested, kind: 'exact', similarity: 100, reason: 'recent' });
  const groups = [group([0, 1, 2], 2), group([3, 4], 0), group([5, 6, 7], 1), group([8, 9], 0)];
  return { photos, groups, reclaimable_bytes: 1, total_files: photos.length };
}

const batch = {
  batch_id: '1714564800000',
  when: 1714564800000,
  photos: [{ stored_path: '/trash/1/0_x.jpg', preview: '/trash/1/0_x.jpg', original: '/photos/x.jpg', name: 'x.jpg', size: 10 }],
  bytes: 10,
};

// The Duplicates tab over `view`, with the cursor and the keys' default actions to read.
async function duplicates({ view = fourGroups(), extra = {}, viewport, reducedMotion } = {}) {
  const s = await openDuplicates(env, view, extra, { viewport, reducedMotion });
  // The tab's button, clicked to get here, would take Enter and Space itself: the cursor's keys
  // start with the focus on no control.
  await s.page.evaluate(() => document.activeElement?.blur());
  // Records, after the page's own listeners, whether each key's default action was taken away.
  await s.page.evaluate(() => {
    window.__keys = [];
    window.addEventListener('keydown', (e) => window.__keys.push([e.key, e.defaultPrevented]));
  });
  const cursorAt = () =>
    s.page.evaluate(() => {
      const marked = [...document.querySelectorAll('[data-cursor="true"]')];
      if (marked.length !== 1) return marked.length === 0 ? null : 'several';
      const card = marked[0];
      const group = card.closest('.group-card');
      return { group: Number(group.dataset.group), pos: [...group.querySelectorAll('.photo-card')].indexOf(card) };
    });
  const keptName = (g) => s.page.locator(`[data-group="${g}"] .photo-card.keep .name`).textContent();
  const press = async (...keys) => {
    for (const k of keys) await s.page.keyboard.press(k);
  };
  return { ...s, cursorAt, keptName, press, keys: () => s.page.evaluate(() => window.__keys) };
}

// The paths the trash confirmation offers, or null while it is not shown.
const confirmation = (page) =>
  page.evaluate(() => {
    const dialog = document.querySelector('.modal-overlay .review-grid');
    return dialog ? [...dialog.querySelectorAll('.review-cell')].map((c) => c.title) : null;
  });

describe('the Duplicates keys', () => {
  test('follow the screen order: moves, keep, the ends, Escape', async () => {
    const d = await duplicates();
    await d.press('ArrowRight');
    assert.deepEqual(await d.cursorAt(), { group: 3, pos: 1 });
    assert.match(await d.page.locator('[data-cursor="true"]').getAttribute('class'), /\bcursor\b/);
    await d.press('Escape', 'Enter');
    // A fresh Enter keeps the first photo of the first group on screen.
    assert.deepEqual(await d.cursorAt(), { group: 3, pos: 0 });
    assert.equal(await d.keptName(3), 'd1.jpg');
    await d.press('ArrowRight', 'ArrowRight', 'ArrowRight');
    assert.deepEqual(await d.cursorAt(), { group: 3, pos: 1 });
    await d.press('ArrowDown');
    assert.deepEqual(await d.cursorAt(), { group: 1, pos: 0 });
    await d.press('ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowRight');
    assert.deepEqual(await d.cursorAt(), { group: 0, pos: 1 });
    await d.press('ArrowUp');
    assert.deepEqual(await d.cursorAt(), { group: 2, pos: 0 });
    await d.press(' ');
    assert.equal(await d.keptName(2), 'c1.jpg');
    await d.press('ArrowLeft', 'x', 'Escape');
    assert.equal(await d.cursorAt(), null);
    assert.deepEqual(await d.keys(), [
      ['ArrowRight', true],
      ['Escape', false],
      ['Enter', true],
      ['ArrowRight', true],
      ['ArrowRight', true],
      ['ArrowRight', true],
      ['ArrowDown', true],
      ['ArrowDown', true],
      ['ArrowDown', true],
      ['ArrowDown', true],
      ['ArrowRight', true],
      ['ArrowUp', true],
      [' ', true],
      ['ArrowLeft', true],
      ['x', false],
      ['Escape', false],
    ]);
    assert.deepEqual(await d.fake.calls(), []);
    await d.close();
  });

  test('the slider and the viewer keep their keys', async () => {
    const d = await duplicates();
    const { page } = d;
    await page.locator('#sim-slider').focus();
    await d.press('ArrowRight', 't', 'Enter');
    assert.equal(await d.cursorAt(), null);
    assert.equal(await confirmation(page), null);
    assert.equal(await page.locator('#sim-slider').inputValue(), '29');

    // The viewer over a group: its arrows step through the photos, the cursor stays put.
    await page.locator('[data-group="3"] .photo-card').first().locator('.expand').focus();
    await d.press('Enter', 'ArrowRight', 'ArrowDown', 't');
    assert.equal(await page.locator('.lightbox').getAttribute('aria-label'), 'd2.jpg');
    assert.equal(await d.cursorAt(), null);
    await d.press('Escape');
    await page.locator('.lightbox').waitFor({ state: 'detached' });
    assert.equal(await d.cursorAt(), null);
    await d.close();
  });

  test('Enter and Space on a focused control are its own: a button does what a click does, a card keeps its photo', async () => {
    const d = await duplicates();
    const { page } = d;
    const kept = async () => Promise.all([0, 1, 2, 3].map((g) => d.keptName(g)));
    const before = await kept();
    // The cursor on the second photo of group 1; the focus elsewhere, where each key is aimed.
    await d.press('ArrowDown', 'ArrowRight');
    const cases = [
      ['Enter', '[data-group="0"] .group-foot .btn-ghost', () => page.locator('.compare-view').waitFor()],
      [' ', '[data-group="0"] .group-foot .btn-ghost', () => page.locator('.compare-view').waitFor()],
      ['Enter', '[data-group="2"] .group-foot .btn-danger', async () => assert.deepEqual(await confirmation(page), ['/photos/c1.jpg', '/photos/c3.jpg'])],
      [' ', '[data-group="3"] .group-foot .btn-danger', async () => assert.deepEqual(await confirmation(page), ['/photos/d2.jpg'])],
    ];
    for (const [key, control, opened] of cases) {
      await page.locator(control).focus();
      await d.press(key);
      await opened();
      assert.deepEqual(await kept(), before, `${JSON.stringify(key)} on ${control} changed a kept photo`);
      await d.press('Escape');
      await page.locator('[data-layer]').waitFor({ state: 'detached' });
      assert.equal(await page.evaluate((c) => document.activeElement?.matches(c), control), true, 'the focus did not come back');
    }
    // A focused photo card keeps its own photo, never the cursor's.
    await page.locator('[data-group="0"] .photo-card').nth(1).focus();
    await d.press('Enter');
    assert.equal(await d.keptName(0), 'a2.jpg');
    await page.locator('[data-group="2"] .photo-card').nth(2).focus();
    await d.press(' ');
    assert.equal(await d.keptName(2), 'c3.jpg');
    assert.equal(await d.keptName(1), before[1]);
    assert.deepEqual(await d.cursorAt(), { group: 1, pos: 1 });
    // With the focus on no control, the cursor's Enter keeps the cursor's photo.
    await page.evaluate(() => document.activeElement.blur());
    await d.press('Enter');
    assert.equal(await d.keptName(1), 'b2.jpg');
    await d.close();
  });

  test('"t" asks to trash the cursor group but its kept photo; not while a layer is open', async () => {
    const d = await duplicates();
    const { page } = d;
    // The Send dialog takes the keys while it is open.
    await page.locator('.topbar .trash-link', { hasText: 'Send' }).click();
    await d.press('ArrowDown', 't');
    assert.equal(await d.cursorAt(), null);
    await d.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await d.press('ArrowDown', 'ArrowDown', 't');
    assert.deepEqual(await confirmation(page), ['/photos/c1.jpg', '/photos/c3.jpg']);
    // With the confirmation open, "t" and the arrows are ignored.
    await d.press('ArrowUp', 'T');
    assert.deepEqual(await d.cursorAt(), { group: 2, pos: 0 });
    assert.deepEqual(await confirmation(page), ['/photos/c1.jpg', '/photos/c3.jpg']);
    await d.close();
  });

  test('a cursor left outside a smaller view is cleared or brought back into its group', async () => {
    const d = await duplicates();
    const { page, fake } = d;
    // A new answer through the slider's delayed regroup.
    const shrink = async (view, threshold) => {
      await fake.answer('regroup', { ok: view });
      await page.locator('#sim-slider').fill(threshold);
      await page.locator('#sim-slider').blur();
      await page.clock.runFor(200);
      const members = view.groups.reduce((n, g) => n + g.indices.length, 0);
      await page.waitForFunction((n) => document.querySelectorAll('.photo-card').length === n, members);
      await idle(page);
    };
    // The cursor on the last photo of a group that loses a member keeps to the group's end.
    await d.press('ArrowDown', 'ArrowDown', 'ArrowRight', 'ArrowRight');
    assert.deepEqual(await d.cursorAt(), { group: 2, pos: 2 });
    const smaller = fourGroups();
    smaller.groups[2] = { ...smaller.groups[2], indices: [5, 6], suggested: 0 };
    await shrink(smaller, '20');
    assert.deepEqual(await d.cursorAt(), { group: 2, pos: 1 });
    await d.press('Enter');
    assert.equal(await d.keptName(2), 'c2.jpg');

    // Its group gone: no cursor; the next key starts afresh on the first card shown (group 1, the
    // older of the two left), and "t" spares the kept photo.
    const two = fourGroups();
    two.groups = two.groups.slice(0, 2);
    await shrink(two, '18');
    assert.equal(await d.cursorAt(), null);
    await d.press('ArrowRight');
    assert.deepEqual(await d.cursorAt(), { group: 1, pos: 1 });
    await d.press('t');
    assert.deepEqual(await confirmation(page), ['/photos/b2.jpg']);
    await d.close();
  });

  test('the cursor card is scrolled into view: at once under reduced motion, else by the end of a smooth scroll', async () => {
    for (const reducedMotion of ['reduce', 'no-preference']) {
      const d = await duplicates({ viewport: { width: 880, height: 600 }, reducedMotion });
      const { page } = d;
      await page.evaluate(() => {
        window.inView = (group) => {
          const r = document.querySelector(`[data-group="${group}"] [data-cursor="true"]`)?.getBoundingClientRect();
          return !!r && r.top >= 0 && r.bottom <= innerHeight;
        };
      });
      const inView = (group) => page.evaluate((g) => window.inView(g), group);
      // At the end of the scroll that leaves the group's card in view: each key may start one.
      const landing = (group) =>
        page.evaluate(
          (g) =>
            new Promise((ok) => {
              const ended = () => {
                if (!window.inView(g)) return;
                removeEventListener('scrollend', ended);
                ok();
              };
              addEventListener('scrollend', ended);
            }),
          group,
        );
      // Group 0 is the newest, the last card on screen; group 3 the first.
      for (const [keys, group] of [
        [['ArrowDown', 'ArrowDown', 'ArrowDown'], 0],
        [['ArrowUp', 'ArrowUp', 'ArrowUp'], 3],
      ]) {
        assert.equal(await inView(group), false, `${reducedMotion}: group ${group} in view before the keys`);
        const landed = reducedMotion === 'reduce' ? null : landing(group);
        await d.press(...keys);
        await (landed ?? idle(page));
        assert.equal(await inView(group), true, `${reducedMotion}: group ${group} out of view`);
      }
      await d.close();
    }
  });

  test('in a long review, of which only part is drawn, each move lands with the cursor card in view', async () => {
    // Turning the order over sends the cursor's card to the far end of the list, among cards not
    // drawn yet whose heights are only guessed; the next move has to land there.
    const count = 400;
    const photos = [];
    const groups = [];
    for (let g = 0; g < count; g += 1) {
      const taken = MAY_1 + ((g * 211) % count) * DAY;
      photos.push(photo(`g${g}-a.jpg`, { taken }), photo(`g${g}-b.jpg`, { taken }));
      groups.push({ indices: [2 * g, 2 * g + 1], suggested: 0, kind: 'exact', similarity: 100, reason: 'recent' });
    }
    // The groups from the oldest.
    const byDate = groups.map((_, g) => g).sort((a, b) => ((a * 211) % count) - ((b * 211) % count));
    const d = await duplicates({ view: { photos, groups, reclaimable_bytes: 1, total_files: photos.length } });
    const { page } = d;
    const cursorInView = () =>
      page.evaluate(() => {
        const r = document.querySelector('[data-cursor="true"]')?.getBoundingClientRect();
        return !!r && r.top >= 0 && r.bottom <= innerHeight;
      });
    const steps = [
      [['ArrowRight'], { group: byDate[0], pos: 1 }],
      [['ArrowDown'], { group: byDate[1], pos: 0 }],
      ['newest first', null],
      [['ArrowUp'], { group: byDate[2], pos: 0 }],
      [['ArrowDown', 'ArrowDown'], { group: byDate[0], pos: 0 }],
    ];
    for (const [keys, at] of steps) {
      if (at === null) {
        await page.locator('.btn-sort').click();
        continue;
      }
      await d.press(...keys);
      // Until the cards drawn around it are measured and the page comes to rest.
      await quiet(page);
      assert.deepEqual(await d.cursorAt(), at);
      assert.equal(await cursorInView(), true, `group ${at.group} out of view`);
    }
    assert.ok((await page.locator('.group-card').count()) < 100);
    await d.close();
  });
});

describe('folders dropped on the window', () => {
  test('a drop on the trash screen scans the dropped folders; a drop during a scan is refused with a word', async () => {
    const d = await duplicates({ extra: { list_trash: { ok: [batch] } } });
    const { page, fake } = d;
    await page.locator('.topbar .trash-link', { hasText: 'Trash' }).click();
    await page.locator('.trash-link.on').waitFor();
    await fake.answer('scan_folder', { hold: true });
    await fake.drag({ type: 'enter', paths: ['/a', '/b', '/c'], position: { x: 10, y: 10 } });
    assert.equal(await page.locator('.app.dropping').count(), 0);
    await fake.drag({ type: 'over', position: { x: 20, y: 20 } });
    await page.locator('.app.dropping').waitFor();
    await fake.drag({ type: 'leave' });
    await page.locator('.app.dropping').waitFor({ state: 'detached' });
    await fake.drag({ type: 'over', position: { x: 20, y: 20 } });
    await fake.drag({ type: 'drop', paths: ['/a', '/b', '/c'], position: { x: 20, y: 20 } });
    await page.locator('main.scanning').waitFor();
    assert.equal(await page.locator('.app.dropping').count(), 0);

    // While that scan runs, another drop clears the highlight and is refused, said beside the scan.
    await fake.drag({ type: 'over', position: { x: 30, y: 30 } });
    await page.locator('.app.dropping').waitFor();
    await fake.drag({ type: 'drop', paths: ['/d'], position: { x: 30, y: 30 } });
    await page.locator('.app.dropping').waitFor({ state: 'detached' });
    assert.equal(await page.locator('main.scanning .job-refused').textContent(), 'A scan is running: the folder was not added.');
    // A drop without paths starts nothing either.
    await fake.drag({ type: 'drop', position: { x: 30, y: 30 } });
    await idle(page);
    const scans = (await fake.calls()).filter((c) => c.cmd === 'scan_folder');
    assert.deepEqual(scans, [{ cmd: 'scan_folder', args: { paths: ['/a', '/b', '/c'] } }]);
    assert.deepEqual(d.errors, []);
    await d.close();
  });
});
