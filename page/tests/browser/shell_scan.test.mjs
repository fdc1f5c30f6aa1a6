// The scan flow against the fake host: the call order and the delayed regroup, the scanning
// screen, the error lines and a cancelled folder choice.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { sampleView, scanAnswers } from './fixtures.mjs';
import { browserEnv, idle } from './harness.mjs';
import { chooseFolders, openShell, regroups } from './shell_session.mjs';

const env = browserEnv();
const open = (answers, storage) => openShell(env, answers, storage);

describe('the scan flow', () => {
  test('calls the commands in order and regroups once more 200 ms after the results show', async () => {
    const view = sampleView();
    const s = await open(scanAnswers(view, { regroup: [{ ok: view }, { ok: { ...view, photos: [] } }] }));
    const { page, fake, errors } = s;
    await chooseFolders(s, ['/photos/2024', '/photos/2025']);
    await page.locator('main.results').waitFor();
    const calls = (await fake.calls()).filter((c) => !['default_photos_library_path', 'take_pending_project'].includes(c.cmd));
    assert.deepEqual(calls, [
      { cmd: 'scan_folder', args: { paths: ['/photos/2024', '/photos/2025'] } },
      { cmd: 'days', args: {} },
      { cmd: 'list_trash', args: {} },
      { cmd: 'regroup', args: { threshold: 28, days: null, withPhotos: true, listId: 1 } },
      // No progress named the scan's job: the page asks which job it was, to know it has taken its end in.
      { cmd: 'job_status', args: {} },
    ]);
    assert.deepEqual(await fake.dialogs(), [{ kind: 'open', options: { directory: true, multiple: true } }]);
    assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-last-folders')), '["/photos/2024","/photos/2025"]');
    assert.equal(await page.locator('.tab.on').textContent(), 'Gallery3');
    assert.deepEqual(await page.locator('.tab .count').allTextContents(), ['3', '3', '1']);
    assert.equal(await page.locator('.summary .text').textContent(), '3 duplicate groups · 15.4 MB could be freed');

    await page.clock.runFor(199);
    assert.equal((await regroups(fake)).length, 1);
    await page.clock.runFor(1);
    await page.waitForFunction(() => window.__pelvorFake.calls.filter((c) => c.cmd === 'regroup').length === 2);
    assert.deepEqual((await regroups(fake))[1], { threshold: 28, days: null, withPhotos: false });
    // The answer without photos kept the photos already shown (the counts match).
    await page.locator('.tab', { hasText: 'Duplicates' }).click();
    assert.equal(await page.locator('.photo-card').count(), 7);
    assert.deepEqual(errors, []);
    await s.close();
  });

  test('a reused answer whose count differs asks once more with the photos', async () => {
    const view = sampleView();
    const fewer = { ...view, photos: [], total_files: 6 };
    const s = await open(scanAnswers(view, { regroup: [{ ok: view }, { ok: fewer }, { ok: view }] }));
    await chooseFolders(s);
    await s.page.locator('main.results').waitFor();
    await s.page.clock.runFor(200);
    await s.page.waitForFunction(() => window.__pelvorFake.calls.filter((c) => c.cmd === 'regroup').length === 3);
    assert.deepEqual((await regroups(s.fake)).map((a) => a.withPhotos), [true, false, true]);
    await s.close();
  });

  test('the scanning screen: label by phase, grouped counter, the bar', async () => {
    const s = await open(scanAnswers(sampleView(), { scan_folder: { hold: true } }));
    const { page, fake } = s;
    await chooseFolders(s);
    const label = page.locator('main.scanning .label');
    const bar = page.locator('main.scanning .progress');
    assert.equal(await label.textContent(), 'Indexing files…');
    assert.equal(await bar.getAttribute('class'), 'progress indeterminate');
    assert.equal(await page.locator('main.scanning .counter').count(), 0);
    assert.equal(await page.locator('.topbar .theme-btn').count(), 1, 'Settings on the scanning screen');

    const phases = [
      [{ done: 0, total: 0, phase: 2 }, 'Indexing files…'],
      [{ done: 1234, total: 12345, phase: 1 }, 'Looking for duplicates…'],
      [{ done: 6000, total: 12345, phase: 2 }, 'Scoring sharpness and similarity…'],
      [{ done: 3, total: 4, phase: 3 }, 'Checking each duplicate group…'],
    ];
    for (const [progress, text] of phases) {
      await fake.emit('scan-progress', progress);
      assert.equal(await label.textContent(), text);
    }
    await fake.emit('scan-progress', { done: 1234, total: 12345, phase: 1 });
    assert.equal(await page.locator('main.scanning .counter').textContent(), '1,234 / 12,345');
    assert.equal(await bar.getAttribute('class'), 'progress');
    const width = await page.locator('main.scanning .progress i').evaluate((i) => i.style.width);
    assert.ok(width.endsWith('%') && Math.abs(parseFloat(width) - (1234 / 12345) * 100) < 1e-4, width);
    await s.close();
  });

  // Stop at every await of the flow: home at once, Stop told to the native side, no message,
  // and whatever answers later changes nothing.

  test('error lines: "library" and other failures on the home screen, "cancelled" silent', async () => {
    const cases = [
      ['library', 'That folder is a managed photo library.'],
      ['not a directory', 'Something went wrong while scanning.'],
      ['cancelled', null],
    ];
    for (const [failure, text] of cases) {
      const s = await open(scanAnswers(sampleView(), { scan_folder: { error: failure } }));
      await chooseFolders(s);
      await idle(s.page);
      await s.page.locator('main.home').waitFor();
      const shown = await s.page.locator('main.home .error').allTextContents();
      if (text === null) assert.deepEqual(shown, [], failure);
      else assert.ok(shown.length === 1 && shown[0].startsWith(text), `${failure}: ${shown}`);
      await s.close();
    }
  });

  test('a regroup failing on the results screen shows its error there at once', async () => {
    const view = sampleView();
    const s = await open(scanAnswers(view, { regroup: [{ ok: view }, { error: 'worker failed' }] }));
    const { page } = s;
    await chooseFolders(s);
    await page.locator('main.results').waitFor();
    await page.clock.runFor(200);
    await page.waitForFunction(() => window.__pelvorFake.calls.filter((c) => c.cmd === 'regroup').length === 2);
    await page.locator('.results > .error').waitFor();
    assert.equal(await page.locator('.results > .error').textContent(), 'The groups could not be updated. What is shown may be out of date.');
    await s.close();
  });

  test('choosing folders with the dialog cancelled clears the error line and starts nothing', async () => {
    const s = await open(scanAnswers(sampleView(), { scan_folder: { error: 'boom' } }));
    await chooseFolders(s);
    await s.page.locator('main.home .error').waitFor();
    await s.page.locator('.dropzone .btn-primary').click();
    await s.page.locator('main.home .error').waitFor({ state: 'detached' });
    assert.equal((await s.fake.commands()).filter((c) => c === 'scan_folder').length, 1);
    await s.close();
  });
});
