// Stop and late answers against the fake host: a Stop at every wait of the scan flow returns
// home for good, and the answer of an abandoned scan is dropped.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { sampleView, scanAnswers } from './fixtures.mjs';
import { browserEnv, idle } from './harness.mjs';
import { chooseFolders, openShell } from './shell_session.mjs';

const env = browserEnv();
const open = (answers, storage) => openShell(env, answers, storage);

describe('Stop and late answers', () => {
  // Stop at every await of the flow: home at once, Stop told to the native side, no message,
  // and whatever answers later changes nothing.
  for (const held of ['scan_folder', 'days', 'list_trash', 'regroup']) {
    test(`Stop while waiting for ${held} returns home for good`, async () => {
      const s = await open(scanAnswers(sampleView(), { [held]: { hold: true } }));
      const { page, fake, errors } = s;
      await chooseFolders(s);
      await page.waitForFunction((cmd) => window.__pelvorFake.heldCommands().includes(cmd), held);
      await page.locator('main.scanning .btn-quiet').click();
      await page.locator('main.home').waitFor();
      assert.ok((await fake.commands()).includes('cancel_scan'));
      const answer = held === 'scan_folder' ? { error: 'cancelled' } : { ok: held === 'regroup' ? sampleView() : [] };
      await fake.settle(held, answer);
      await page.clock.runFor(1000);
      const before = (await fake.commands()).length;
      await idle(page);
      assert.equal(await page.locator('main.home').count(), 1);
      assert.equal(await page.locator('main.home .error').count(), 0);
      assert.equal((await fake.commands()).length, before);
      // The Send link would show with an installed view on the results screen; nothing was installed.
      assert.equal((await fake.commands()).filter((c) => c === 'regroup').length, held === 'regroup' ? 1 : 0);
      assert.deepEqual(errors, []);
      await s.close();
    });
  }

  test("a late answer of an abandoned scan is dropped; the newer scan's stands", async () => {
    const s = await open(scanAnswers(sampleView(), { scan_folder: { hold: true } }));
    const { page, fake } = s;
    await chooseFolders(s, ['/old']);
    await page.locator('main.scanning .btn-quiet').click();
    await chooseFolders(s, ['/new']);
    await fake.settle('scan_folder', { ok: 3 });
    await idle(page);
    assert.equal((await fake.commands()).filter((c) => c === 'days').length, 0);
    await fake.settle('scan_folder', { ok: 8 });
    await page.locator('main.results').waitFor();
    assert.equal((await fake.commands()).filter((c) => c === 'days').length, 1);
    await s.close();
  });
});
