// What follows a move in the page against the fake host, timers under the test's clock: the
// toast's 8 s and its pause under a layer, the review request that waits for it, and a failed move.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { browserEnv, idle } from './harness.mjs';
import { NOW, receipt, results, toastText } from './trash_flows.mjs';

const env = browserEnv();

describe('after a move', () => {
  test('the toast stays 8 s, a second move starts them anew; the review request waits until the toast has gone', async () => {
    const { page, fake, close } = await results(env, { trash_photos: [receipt(2, '1'), receipt(1, '2')], list_trash: { ok: [] } });
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    await page.locator('.toast').waitFor();
    // The first move of a fresh install asks for a review, but never over the toast's Undo: the
    // request waits, and the move counts only once the toast has gone with the move standing.
    const prompt = page.getByRole('dialog', { name: 'Did Pelvor save you some time?' });
    await page.clock.runFor(7999);
    assert.equal(await prompt.count(), 0);
    assert.equal(await toastText(page), '2 photos moved to the trashUndo');
    assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-review')), null);
    await page.clock.runFor(1);
    await prompt.waitFor();
    assert.equal(await page.locator('.toast').count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-review')), `{"status":"pending","cleanups":0,"asks":1,"lastAsked":${NOW + 8200}}`);
    // Its first moments take no click: Later once they are over.
    await page.clock.runFor(600);
    await prompt.getByRole('button', { name: 'Later' }).click();
    assert.equal(await prompt.count(), 0);

    await page.locator('[data-group="1"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    await page.locator('.toast').waitFor();
    await page.clock.runFor(5000);
    await page.locator('[data-group="2"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    await page.waitForFunction(() => document.querySelector('.toast')?.textContent.startsWith('1 photo moved'));
    await page.clock.runFor(7999);
    assert.equal(await toastText(page), '1 photo moved to the trashUndo');
    await page.clock.runFor(1);
    assert.equal(await page.locator('.toast').count(), 0);
    // Two more cleanups counted, none asked about: the second ask needs three and a week.
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('pelvor-review'))), {
      status: 'pending',
      cleanups: 2,
      asks: 1,
      lastAsked: NOW + 8200,
    });
    assert.deepEqual((await fake.calls()).filter((c) => c.cmd === 'trash_photos').map((c) => c.args.paths.length), [2, 1, 1]);
    await close();
  });

  test('Undo stays in reach: the toast waits while a layer covers it, and Undo then asks for no review', async () => {
    const { page, fake, close } = await results(env, { trash_photos: receipt(2, '1'), undo_trash: { ok: 2 }, list_trash: { ok: [] } });
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    await page.locator('.toast').waitFor();
    await page.clock.runFor(3000);
    // Settings over the page for a minute: the toast's time stands still beneath it.
    await page.locator('.topbar').getByRole('button', { name: 'Settings' }).click();
    const settings = page.getByRole('dialog', { name: 'Settings' });
    await settings.waitFor();
    await page.clock.runFor(60_000);
    await page.keyboard.press('Escape');
    assert.equal(await settings.count(), 0);
    await page.clock.runFor(4999);
    assert.equal(await toastText(page), '2 photos moved to the trashUndo');
    // No review request came meanwhile: Undo can be clicked, and the move is undone.
    assert.equal(await page.getByRole('dialog').count(), 0);
    await page.locator('.toast-undo').click();
    await page.waitForFunction(() => window.__pelvorFake.calls.some((c) => c.cmd === 'undo_trash'));
    assert.deepEqual((await fake.calls()).find((c) => c.cmd === 'undo_trash').args, { batchId: '1' });
    await page.clock.runFor(60_000);
    assert.equal(await page.getByRole('dialog').count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-review')), null);
    await close();
  });

  test('a move of nothing leaves the review record alone', async () => {
    const { page, close } = await results(env, { trash_photos: receipt(0), list_trash: { ok: [] } });
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    await page.locator('.toast').waitFor();
    assert.equal(await toastText(page), '0 photos moved to the trashUndo');
    assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-review')), null);
    await close();
  });

  // A move that worked but whose regroup failed is a move all the same (review_state.test.mjs).
  test('when the move fails: the toast says nothing moved and why, one more regroup, until it is closed', async () => {
    const denied = { trash_photos: { error: '/photos/beach.jpg: Permission denied (os error 13)' } };
    const { page, close } = await results(env, { list_trash: { ok: [] }, ...denied });
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    await page.getByRole('alert').waitFor();
    assert.equal(
      await toastText(page),
      'Nothing was moved to the trash.beach.jpg: access was deniedDetails/photos/beach.jpg: Permission denied (os error 13)Close',
    );
    // The system's words are there only for whoever unfolds them.
    const detail = page.locator('.toast .system-detail .mono');
    assert.equal(await detail.isVisible(), false);
    await page.locator('.toast summary').click();
    assert.equal(await detail.isVisible(), true);
    await page.waitForFunction(() => window.__pelvorFake.calls.filter((c) => c.cmd === 'regroup').length === 1);
    await idle(page);
    assert.equal(await page.locator('.results > .error').count(), 0);
    await page.clock.runFor(60_000);
    await page.getByRole('alert').getByRole('button', { name: 'Close' }).click();
    assert.equal(await page.locator('.toast').count(), 0);
    await close();
  });

  test('when the move fails after photos had moved and some could not go back: named, in the trash, with their Undo', async () => {
    const left = {
      error: '/photos/beach.jpg: Input/output error (os error 5)',
      batch_id: '6',
      in_trash: [{ path: '/photos/beach copy.jpg', reason: 'failed', detail: 'Input/output error (os error 5)' }],
    };
    const { page, fake, close } = await results(env, {
      trash_photos: { error: `left_in_trash:${JSON.stringify(left)}` },
      undo_trash: { ok: 1 },
      list_trash: { ok: [] },
    });
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    const note = page.getByRole('alert');
    await note.waitFor();
    assert.equal(
      await toastText(page),
      'The move failed. 1 photo that had already moved could not go back; it is in the trash:beach copy.jpg' +
        'The move stopped at beach.jpg: the disk reported an errorDetails/photos/beach.jpg: Input/output error (os error 5)UndoClose',
    );
    // It stays until the user acts, and its Undo is for the photos in the trash.
    await page.clock.runFor(60_000);
    await fake.clearCalls();
    await note.getByRole('button', { name: 'Undo' }).click();
    await page.waitForFunction(() => window.__pelvorFake.calls.some((c) => c.cmd === 'regroup'));
    assert.deepEqual((await fake.calls()).find((c) => c.cmd === 'undo_trash').args, { batchId: '6' });
    assert.equal(await page.locator('.toast').count(), 0);
    await close();
  });

  test('a move that failed and put every photo back names, in words of the page, a new version it kept beside its photo', async () => {
    const left = {
      error: '/photos/IMG_0001.JPG: Input/output error (os error 5); /photos/IMG_0001.JPG was kept as /photos/IMG_0001 (2).JPG',
      batch_id: '',
      in_trash: [],
      kept_aside: [{ path: '/photos/IMG_0001.JPG', kept_as: '/photos/IMG_0001 (2).JPG' }],
    };
    const { page, fake, close } = await results(env, {
      trash_photos: [receipt(2, '1'), { error: `left_in_trash:${JSON.stringify(left)}` }],
      undo_trash: { ok: 2 },
      list_trash: { ok: [] },
    });
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    await page.locator('.toast-undo').waitFor();
    await page.locator('[data-group="1"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    const note = page.getByRole('alert');
    await note.waitFor();
    assert.equal(
      await toastText(page),
      'Nothing was moved to the trash.IMG_0001.JPG: the disk reported an errorDetails' +
        left.error +
        'A different version of IMG_0001.JPG, saved while it was being moved, was kept beside it as IMG_0001 (2).JPG' +
        'Before that, 2 photos were moved to the trashUndoClose',
    );
    // The Undo kept apart is that of the move before, which still stands.
    await note.getByRole('button', { name: 'Undo' }).click();
    await page.waitForFunction(() => window.__pelvorFake.calls.some((c) => c.cmd === 'undo_trash'));
    assert.deepEqual((await fake.calls()).find((c) => c.cmd === 'undo_trash').args, { batchId: '1' });
    await close();
  });

  test('photos whose file dates the disk holding the trash did not keep are named, and the note stays until it is closed', async () => {
    const moved = {
      ok: { batch_id: '5', count: 2, refused: [], dates_not_kept: ['/photos/beach.jpg', '/photos/beach copy.jpg'], dates_not_kept_on: 'trash' },
    };
    const { page, close } = await results(env, { trash_photos: moved, list_trash: { ok: [] } });
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    const note = page.getByRole('alert');
    await note.waitFor();
    await page.clock.runFor(60_000);
    assert.equal(await note.count(), 1);
    assert.equal(
      await toastText(page),
      '2 photos moved to the trashThe disk that holds the trash did not keep the file dates of these 2 photos:beach.jpgbeach copy.jpgUndoClose',
    );
    await note.getByRole('button', { name: 'Close' }).click();
    assert.equal(await page.locator('.toast').count(), 0);
    await close();
  });

  test('a toast names only what its own move did: what an earlier move left goes as the next one starts', async () => {
    const refused = [{ path: '/photos/beach copy.jpg', reason: 'changed' }];
    const { page, fake, close } = await results(env, { trash_photos: [receipt(1, '5', refused), { hold: true }], list_trash: { ok: [] } });
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    await page.getByRole('alert').waitFor();
    assert.equal(await toastText(page), '1 photo moved to the trash1 photo was not moved:beach copy.jpg: changed since it was scannedUndoClose');
    // The raw pair's move: while it runs, the earlier move's Undo stays, its note does not.
    await page.locator('[data-group="1"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    try {
      await page.waitForFunction(() => window.__pelvorFake.heldCommands().includes('trash_photos'));
      await idle(page);
      assert.equal(await toastText(page), '1 photo moved to the trashUndo');
    } finally {
      await fake.settle('trash_photos', receipt(1, '6'));
    }
    await page.waitForFunction(() => document.querySelector('.toast')?.textContent === '1 photo moved to the trashUndo' && document.querySelector('.toast[role=status]'));
    assert.deepEqual((await fake.calls()).filter((c) => c.cmd === 'trash_photos').map((c) => c.args.paths), [
      ['/photos/beach.jpg', '/photos/beach copy.jpg'],
      ['/photos/IMG_0001.JPG'],
    ]);
    await page.locator('.toast-undo').click();
    await page.waitForFunction(() => window.__pelvorFake.calls.some((c) => c.cmd === 'undo_trash'));
    assert.deepEqual((await fake.calls()).find((c) => c.cmd === 'undo_trash').args, { batchId: '6' });
    await close();
  });

  test('photos a move left where they were are named, with why, beside the Undo of the others', async () => {
    const refused = [{ path: '/photos/beach copy.jpg', reason: 'gone' }];
    const { page, close } = await results(env, { trash_photos: receipt(1, '5', refused), list_trash: { ok: [] } });
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    const note = page.getByRole('alert');
    await note.waitFor();
    assert.equal(await toastText(page), '1 photo moved to the trash1 photo was not moved:beach copy.jpg: no longer thereUndoClose');
    // The note stays until it is closed, and the review request waits for it meanwhile.
    await page.clock.runFor(60_000);
    assert.equal(await note.count(), 1);
    assert.equal(await page.getByRole('dialog').count(), 0);
    // In view, near the foot of the window where the user acted.
    const box = await note.boundingBox();
    const height = await page.evaluate(() => window.innerHeight);
    assert.ok(box.y > 0 && box.y + box.height <= height, JSON.stringify(box));
    await note.getByRole('button', { name: 'Close' }).click();
    assert.equal(await page.locator('.toast').count(), 0);
    await page.getByRole('dialog', { name: 'Did Pelvor save you some time?' }).waitFor();
    await close();
  });
});
