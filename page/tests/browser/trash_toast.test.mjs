// What follows a move in the page against the fake host, timers under the test's clock: the
// toast's 8 s, the review record, and a failed move.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { browserEnv, idle } from './harness.mjs';
import { NOW, receipt, results, toastText } from './trash_flows.mjs';

const env = browserEnv();

describe('after a move', () => {
  test('the toast stays 8 s, a second move starts them anew; the first move of a fresh install asks for a review', async () => {
    const { page, fake, close } = await results(env, { trash_photos: [receipt(2, '1'), receipt(1, '2')], list_trash: { ok: [] } });
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    await page.locator('.toast').waitFor();
    // The request for a review follows the move by 1.5 s, over the toast; the move counts then,
    // once it has not been undone.
    const prompt = page.getByRole('dialog', { name: 'Did Pelvor save you some time?' });
    await page.clock.runFor(1499);
    assert.equal(await prompt.count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-review')), null);
    await page.clock.runFor(1);
    await prompt.waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-review')), `{"status":"pending","cleanups":0,"asks":1,"lastAsked":${NOW + 1700}}`);
    // The toast lies beneath the prompt, drawn under its backdrop and out of reach while it shows.
    const toastCovered = () =>
      page.evaluate(() => {
        const toast = document.querySelector('.toast');
        const r = toast.getBoundingClientRect();
        return !toast.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)) && toast.closest('[inert]') !== null;
      });
    assert.equal(await toastCovered(), true);
    await page.clock.runFor(6499);
    assert.equal(await toastText(page), '2 photos moved to the trashUndo');
    await page.clock.runFor(1);
    assert.equal(await page.locator('.toast').count(), 0);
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
      lastAsked: NOW + 1700,
    });
    assert.deepEqual((await fake.calls()).filter((c) => c.cmd === 'trash_photos').map((c) => c.args.paths.length), [2, 1, 1]);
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
  test('when the move fails: the trash error, one more regroup, no toast', async () => {
    const denied = { trash_photos: { error: '/photos/beach.jpg: Permission denied (os error 13)' } };
    const { page, fake, close } = await results(env, { list_trash: { ok: [] }, ...denied });
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    await page.locator('.results > .error').waitFor();
    assert.equal(await page.locator('.results > .error').textContent(), 'Some photos could not be moved.');
    await page.waitForFunction(() => window.__pelvorFake.calls.filter((c) => c.cmd === 'regroup').length === 1);
    await idle(page);
    assert.equal(await page.locator('.toast').count(), 0);
    assert.equal((await fake.commands()).includes('list_trash'), false);
    // A new request clears the line.
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    assert.equal(await page.locator('.results > .error').count(), 0);
    await close();
  });
});
