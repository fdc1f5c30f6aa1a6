// The trash flows in the page against the fake host: the request from a group or the Bad Shot
// selection, the confirmation grid, the move with its toast and Undo, the trash screen with Put
// back and Empty.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { scanAnswers } from './fixtures.mjs';
import { browserEnv } from './harness.mjs';
import { badView, batch, calls, confirmTexts, NOW, receipt, results, toastText } from './trash_flows.mjs';

const env = browserEnv();

describe('moving to the trash', () => {
  test('a group: every member but the kept one, moved, regrouped, listed, with a toast that puts it back', async () => {
    const after = [batch(String(NOW), ['beach.jpg', 'beach copy.jpg'])];
    const { page, fake, errors, close } = await results(env, {
      trash_photos: receipt(2),
      list_trash: [{ ok: [] }, { ok: after }, { ok: [] }],
      undo_trash: { ok: 2 },
    });
    // The exact copies keep their newest; choosing the first instead sends the other two.
    await page.locator('[data-group="0"] .photo-card').first().click();
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    assert.deepEqual(await confirmTexts(page), {
      title: 'Move these 2 photos to the trash?',
      names: ['beach copy.jpg', 'beach copy 2.jpg'],
      move: 'Move 2 photos',
    });
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
    await page.locator('.modal-actions .btn-danger').click();
    await page.locator('.toast').waitFor();
    assert.equal(await page.locator('.modal-wide').count(), 0);
    // The page has taken the move's answer, which the native side keeps until then; the Gallery's
    // days follow the photos held.
    assert.deepEqual(await calls(fake), [
      ['trash_photos', { paths: ['/photos/beach copy.jpg', '/photos/beach copy 2.jpg'] }],
      ['take_trash_answer', {}],
      ['regroup', { threshold: 28, days: null, withPhotos: false, listId: 1 }],
      ['list_trash', {}],
      ['days', {}],
    ]);
    assert.equal(await toastText(page), '2 photos moved to the trashUndo');
    assert.equal(await page.locator('.toast').getAttribute('role'), 'status');
    assert.equal(await page.locator('.topbar .trash-link .count').textContent(), '2');

    // Undo: the toast goes at once, the batch comes back, the view and the list follow.
    await fake.clearCalls();
    await page.locator('.toast-undo').click();
    assert.equal(await page.locator('.toast').count(), 0);
    await page.locator('.topbar .trash-link:has(.count)').waitFor({ state: 'detached' });
    assert.deepEqual((await calls(fake)).sort(), [
      ['days', {}],
      ['list_trash', {}],
      ['regroup', { threshold: 28, days: null, withPhotos: false, listId: 1 }],
      ['take_trash_answer', {}],
      ['undo_trash', { batchId: String(NOW) }],
    ]);
    assert.deepEqual(errors, []);
    await close();
  });

  test('a photo that is not on this computer: a note in place of its picture, never in the batch, never kept', async () => {
    const view = badView();
    view.photos[1] = { ...view.photos[1], missing: true, thumb: null };
    const { page, fake, errors, close } = await results(env, { trash_photos: receipt(1) }, { view });
    const card = page.locator('[data-group="0"] .photo-card').nth(1);
    assert.equal(await card.locator('.photo-missing-note').textContent(), 'Not on this computer');
    assert.equal(await card.locator('img').count(), 0);
    // Clicking it keeps nothing else; the button counts the one photo that can move.
    await card.click();
    assert.equal(await page.locator('[data-group="0"] .photo-card.keep .name').textContent(), 'beach copy 2.jpg');
    const button = page.locator('[data-group="0"] .group-foot .btn-danger');
    assert.equal(await button.textContent(), 'Move 1 photo to the trash');
    await button.click();
    assert.deepEqual(await confirmTexts(page), { title: 'Move this photo to the trash?', names: ['beach.jpg'], move: 'Move 1 photo' });
    await page.locator('.modal-actions .btn-danger').click();
    await page.locator('.toast').waitFor();
    assert.deepEqual((await calls(fake))[0], ['trash_photos', { paths: ['/photos/beach.jpg'] }]);
    assert.deepEqual(errors, []);
    await close();
  });

  test('a photo a move found changed: said so on its card and in the viewer, still here, offered for no move until a scan', async () => {
    const refused = [{ path: '/photos/beach copy.jpg', reason: 'changed' }];
    const { page, fake, errors, close } = await results(env, {
      trash_photos: receipt(1, '5', refused),
      list_trash: { ok: [] },
      scan_folder: { ok: 8 },
    });
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    await page.getByRole('alert').waitFor();
    assert.equal(await toastText(page), '1 photo moved to the trash1 photo was not moved:beach copy.jpg: changed since it was scannedUndoClose');
    await page.getByRole('alert').getByRole('button', { name: 'Close' }).click();

    // Its card: the picture reviewed, and what happened to its file; never "Not on this computer".
    const card = page.locator('[data-group="0"] .photo-card').nth(1);
    assert.deepEqual(await card.locator('.photo-changed-note > span').allTextContents(), [
      'Changed since the scan',
      'Scan its folder to see it as it is now.',
    ]);
    assert.equal(await card.locator('img').count(), 1);
    assert.equal(await page.locator('.photo-missing-note').count(), 0);
    // Still here, so it can be kept; never offered for a move.
    await page.locator('[data-group="0"] .photo-card').first().click();
    assert.equal(await page.locator('[data-group="0"] .group-foot .btn-danger').textContent(), 'Move 1 photo to the trash');
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    assert.deepEqual((await confirmTexts(page)).names, ['beach copy 2.jpg']);
    await page.keyboard.press('Escape');
    await card.locator('.expand').click();
    assert.deepEqual(await page.locator('.lightbox-meta span').allTextContents().then((t) => t.slice(0, 3)), [
      '4000 × 3000',
      'Changed since the scan',
      'Scan its folder to see it as it is now.',
    ]);
    // The picture reviewed, never the file as it is now, at full size or not.
    assert.match(await page.locator('.lightbox-stage img').getAttribute('src'), /thumb/);
    assert.equal((await fake.calls()).some((c) => c.cmd === 'detail_preview' && c.args.path === '/photos/beach copy.jpg'), false);
    await page.keyboard.press('Escape');

    // A scan reads it anew: no longer marked.
    await page.locator('.summary .btn-ghost').click();
    await page.locator('main.home .btn-quiet').first().click();
    await page.locator('main.results').waitFor();
    await page.locator('.tabs .tab').nth(1).click();
    await page.locator('[data-group="0"]').waitFor();
    assert.equal(await page.locator('.photo-changed').count(), 0);
    assert.ok((await fake.commands()).includes('scan_folder'));
    assert.deepEqual(errors, []);
    await close();
  });

  test('the Bad Shot selection in the order it was made, without the photo pulled out', async () => {
    const { page, fake, close } = await results(env, { trash_photos: receipt(2), list_trash: { ok: [] } }, { tab: 'Bad Shot' });
    // At 0.5 a photo is flagged, at 0.4999 not.
    assert.equal(await page.locator('.tabs .tab').nth(2).locator('.count').textContent(), '3');
    assert.deepEqual(await page.locator('.blur-grid .cell img').evaluateAll((l) => l.map((i) => i.alt)), [
      'forest.jpg',
      'forest sharp.jpg',
      'IMG_0001.CR2',
    ]);
    for (const i of [2, 0, 1]) await page.locator('.blur-grid .cell').nth(i).click();
    assert.equal(await page.locator('.blur-actions .btn-danger').textContent(), 'Move 3 photos to the trash');
    await page.locator('.blur-actions .btn-danger').click();
    assert.deepEqual((await confirmTexts(page)).names, ['IMG_0001.CR2', 'forest.jpg', 'forest sharp.jpg']);
    await page.locator('.review-cell').nth(1).click();
    assert.deepEqual(await confirmTexts(page), {
      title: 'Move these 2 photos to the trash?',
      names: ['IMG_0001.CR2', 'forest.jpg', 'forest sharp.jpg'],
      move: 'Move 2 photos',
    });
    await page.locator('.modal-actions .btn-danger').click();
    await page.locator('.toast').waitFor();
    assert.deepEqual((await fake.calls())[0], { cmd: 'trash_photos', args: { paths: ['/photos/IMG_0001.CR2', '/photos/forest sharp.jpg'] } });
    // The regroup emptied the selection.
    assert.equal(await page.locator('.blur-grid .cell.sel').count(), 0);
    await close();
  });

  test('a batch that holds every photo of a group names the photo that group keeps, and leaves it out in one click', async () => {
    // The raw file and its JPEG flagged as well: Select all takes both whole groups.
    const view = badView();
    view.photos[4] = { ...view.photos[4], bad_shot: { underexposed: 0.7 } };
    const { page, fake, errors, close } = await results(env, { trash_photos: receipt(2), list_trash: { ok: [] } }, { view });
    const notice = () => page.evaluate(() => {
      const box = document.querySelector('.modal-wide .last-copies');
      return box && [box.querySelector('p').textContent, ...[...box.querySelectorAll('li')].map((li) => li.textContent)];
    });
    // A group's own move always leaves its kept photo: nothing to say. Keep forest.jpg instead.
    await page.locator('[data-group="2"] .group-foot .btn-danger').click();
    assert.equal(await notice(), null);
    await page.keyboard.press('Escape');
    await page.locator('[data-group="2"] .photo-card').first().click();

    await page.locator('.tabs .tab').nth(2).click();
    await page.locator('.blur-actions .btn-ghost').click();
    await page.locator('.blur-actions .btn-danger').click();
    assert.deepEqual(await notice(), [
      'Every photo of 2 groups in Duplicates is in this batch: none of them would stay.',
      'Pelvor suggests keeping IMG_0001.CR2 because it is the raw file.Leave it out',
      'You chose to keep forest.jpg.Leave it out',
    ]);
    // One click leaves the raw file out; pulling forest sharp.jpg out by its cell makes the other
    // group safe too, and the notice goes.
    await page.locator('.last-copies li').first().locator('button').click();
    // The focus goes to the photo left out, not to Move.
    assert.equal(await page.evaluate(() => document.activeElement?.title), '/photos/IMG_0001.CR2');
    assert.deepEqual(await notice(), [
      'Every photo of one group in Duplicates is in this batch: none of them would stay.',
      'You chose to keep forest.jpg.Leave it out',
    ]);
    assert.deepEqual(await page.locator('.review-cell.excluded .review-name').allTextContents(), ['IMG_0001.CR2']);
    await page.locator('.review-cell', { hasText: 'forest sharp.jpg' }).click();
    assert.equal(await notice(), null);
    await page.locator('.review-cell', { hasText: 'forest sharp.jpg' }).click();
    await page.locator('.last-copies button').click();
    assert.deepEqual(await confirmTexts(page), {
      title: 'Move these 2 photos to the trash?',
      names: ['forest.jpg', 'IMG_0001.JPG', 'forest sharp.jpg', 'IMG_0001.CR2'],
      move: 'Move 2 photos',
    });
    await page.locator('.modal-actions .btn-danger').click();
    await page.locator('.toast').waitFor();
    assert.deepEqual((await calls(fake))[0], ['trash_photos', { paths: ['/photos/IMG_0001.JPG', '/photos/forest sharp.jpg'] }]);
    assert.deepEqual(errors, []);
    await close();
  });

  test('a photo ticked on Bad Shot before the regroup that follows the results has answered stays ticked', async () => {
    const view = badView();
    const { page, fake, close } = await env.open({
      answers: scanAnswers(view, { regroup: [{ ok: view }, { hold: true }], trash_photos: receipt(1) }),
      storage: { 'pelvor-guide-seen': '1' },
    });
    try {
      await page.clock.pauseAt(NOW);
      await fake.queueDialog(['/photos']);
      await page.locator('.dropzone .btn-primary').click();
      await page.locator('main.results').waitFor();
      await page.locator('.tabs .tab').nth(2).click();
      // The regroup the page sends a moment after the results appear is still out.
      await page.clock.runFor(200);
      await page.waitForFunction(() => window.__pelvorFake.heldCommands().includes('regroup'));
      await page.locator('.blur-grid .cell').first().click();
      await page.locator('.blur-grid .cell.sel').waitFor();
      // It brings the same photos in one group fewer (the Duplicates tab counts it): the tick stays,
      // and Move offers it.
      const duplicates = page.locator('.tabs .tab').nth(1).locator('.count');
      assert.equal(await duplicates.textContent(), String(view.groups.length));
      await fake.settle('regroup', { ok: { ...view, groups: view.groups.slice(1) } });
      await page.waitForFunction((n) => document.querySelectorAll('.tabs .tab')[1].querySelector('.count').textContent === n, String(view.groups.length - 1));
      assert.equal(await page.locator('.blur-grid .cell.sel').count(), 1);
      assert.equal(await page.locator('.blur-actions .btn-danger').textContent(), 'Move 1 photo to the trash');
      await page.locator('.blur-actions .btn-danger').click();
      assert.deepEqual((await confirmTexts(page)).names, ['forest.jpg']);
    } finally {
      await fake.settle('regroup', { ok: view }).catch(() => {});
      await close();
    }
  });

  test('with everything pulled out nothing can move: English counts 0 as many, French as one', async () => {
    for (const [lang, title, move] of [
      ['en', 'Move these 0 photos to the trash?', 'Move 0 photos'],
      ['fr', 'Mettre 0 photo à la corbeille\u202f?', 'Déplacer 0 photo'],
    ]) {
      const { page, fake, close } = await results(env, {}, { storage: { 'pelvor-lang': lang } });
      await page.locator('[data-group="0"] .group-foot .btn-danger').click();
      for (const cell of await page.locator('.review-cell').all()) await cell.click();
      assert.deepEqual((await confirmTexts(page)).title, title);
      assert.equal(await page.locator('.modal-actions .btn-danger').textContent(), move);
      assert.equal(await page.locator('.modal-actions .btn-danger').isDisabled(), true);
      // Escape cancels and moves nothing.
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('.modal-wide').count(), 0);
      assert.deepEqual(await fake.calls(), []);
      await close();
    }
  });

});

describe('the trash screen', () => {
  test('lists the batches from the header link, puts one back and empties the rest after its question', async () => {
    const two = [batch('1772900000000', ['a.jpg']), batch('1772800000000', ['b.jpg', 'c.jpg'])];
    const { page, fake, errors, close } = await results(env, {
      // At the scan, after the move, from the link, after Put back, after each emptying.
      list_trash: [{ ok: two }, { ok: two }, { ok: two }, { ok: two.slice(1) }, { ok: two.slice(1) }, { ok: [] }],
      undo_trash: { error: 'No such file or directory (os error 2)' },
      empty_trash: [{ error: 'Permission denied (os error 13)' }, { ok: 2_000_000 }],
      trash_photos: receipt(1, '9'),
    });
    // A toast to see hidden by emptying.
    await page.locator('[data-group="1"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    await page.locator('.toast').waitFor();
    assert.equal(await page.locator('.topbar .trash-link:has(.count)').textContent(), 'Trash3');
    await fake.clearCalls();
    await page.locator('.topbar .trash-link:has(.count)').click();
    await page.locator('.batch-head').first().waitFor();
    assert.equal(await page.locator('.topbar .trash-link:has(.count)').getAttribute('class'), 'trash-link on');
    assert.equal(await page.locator('.summary .text').textContent(), '3 photos in the trash · 3 MB');
    assert.deepEqual(await page.locator('.group-card .score').allTextContents(), ['a.jpg', 'b.jpg', 'c.jpg']);

    // Put back fails here without a word; the view and the list follow all the same.
    await page.locator('.batch-head .btn-ghost').first().click();
    await page.waitForFunction(() => document.querySelectorAll('.batch-head').length === 1);
    assert.deepEqual((await calls(fake)).sort(), [
      ['days', {}],
      ['list_trash', {}],
      ['list_trash', {}],
      ['regroup', { threshold: 28, days: null, withPhotos: false, listId: 1 }],
      ['take_trash_answer', {}],
      ['undo_trash', { batchId: '1772900000000' }],
    ]);
    assert.equal(await page.locator('main.results').count(), 1);

    await fake.clearCalls();
    await page.locator('.summary .btn-danger').click();
    const question = page.getByRole('dialog');
    assert.equal(await question.getAttribute('aria-label'), 'Delete for good?');
    assert.equal(await question.locator('.modal-sub').textContent(), '2 photos (2 MB) will be deleted permanently. This cannot be undone.');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
    await question.locator('.btn-danger').click();
    // The first emptying fails: said in one line, with why; the batch stays listed.
    const note = page.getByRole('alert');
    await note.waitFor();
    assert.equal(
      await toastText(page),
      'The trash could not be emptied: Pelvor is not allowed to change its own trash folderDetailsPermission denied (os error 13)Close',
    );
    await page.waitForFunction(() => window.__pelvorFake.calls.some((c) => c.cmd === 'list_trash'));
    assert.equal(await page.locator('.batch-head').count(), 1);

    // Emptied the second time: the note goes with it.
    await fake.clearCalls();
    await page.locator('.summary .btn-danger').click();
    await page.getByRole('dialog').locator('.btn-danger').click();
    await page.locator('main.results .empty').waitFor();
    assert.equal(await page.getByRole('dialog').count(), 0);
    assert.equal(await page.locator('.toast').count(), 0);
    assert.deepEqual(await calls(fake), [
      ['empty_trash', {}],
      ['list_trash', {}],
      ['days', {}],
    ]);
    // The trash is empty: no link, and back leads to the results.
    assert.equal(await page.locator('.topbar .trash-link:has(.count)').count(), 0);
    await page.locator('.summary .btn-ghost').click();
    await page.locator('.tabs').waitFor();
    assert.deepEqual(errors, []);
    await close();
  });

  test('an Empty that stops part way says how many photos were deleted for good and why it stopped; what is left stays listed', async () => {
    const two = [batch('1772900000000', ['a.jpg']), batch('1772800000000', ['b.jpg', 'c.jpg'])];
    const partly = { error: 'Input/output error (os error 5)', photos: 1, bytes: 1_000_000 };
    const { page, close } = await results(env, {
      // At the scan, from the link, after the emptying.
      list_trash: [{ ok: two }, { ok: two }, { ok: two.slice(1) }],
      empty_trash: { error: `partly_emptied:${JSON.stringify(partly)}` },
    });
    await page.locator('.topbar .trash-link:has(.count)').click();
    await page.locator('.batch-head').first().waitFor();
    await page.locator('.summary .btn-danger').click();
    await page.getByRole('dialog').locator('.btn-danger').click();
    const note = page.getByRole('alert');
    await note.waitFor();
    assert.equal(
      await toastText(page),
      'Only part of the trash was emptied: 1 photo was deleted for good. Emptying stopped: the disk reported an errorDetailsInput/output error (os error 5)Close',
    );
    await page.waitForFunction(() => document.querySelectorAll('.batch-head').length === 1);
    await page.clock.runFor(60_000);
    assert.equal(await note.count(), 1);
    await close();
  });
});
