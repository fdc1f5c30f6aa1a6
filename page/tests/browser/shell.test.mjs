// The page shell against the fake host: start-up, the screens, the scan flow with its Stop and
// its late answers, the delayed regroup, the day selection, the folders and the cloud-only files.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { scanAnswers, sampleView } from './fixtures.mjs';
import { browserEnv, idle } from './harness.mjs';

const env = browserEnv();
const GUIDE_SEEN = { 'pelvor-guide-seen': '1' };

async function open(answers = scanAnswers(), storage = GUIDE_SEEN) {
  const session = await env.open({ answers, storage });
  await session.page.locator('.app .topbar').waitFor();
  return session;
}

const scans = (page) => page.evaluate(() => window.__pelvorFake.calls.filter((c) => c.cmd === 'scan_folder').length);

// Chooses the folders through the dialog and waits until the scan has been asked for.
async function chooseFolders({ page, fake }, folders = ['/photos']) {
  const before = await scans(page);
  await fake.queueDialog(folders);
  await page.locator('.dropzone .btn-primary').click();
  await page.waitForFunction((n) => window.__pelvorFake.calls.filter((c) => c.cmd === 'scan_folder').length > n, before);
}

const regroups = async (fake) => (await fake.calls()).filter((c) => c.cmd === 'regroup').map((c) => c.args);

describe('start-up', () => {
  test('first start: home screen, theme written, no stored folders, the start commands', async () => {
    const { page, fake, errors, close } = await open(scanAnswers(), {});
    assert.equal(await page.locator('main.home').count(), 1);
    assert.equal(await page.locator('.topbar .brand').count(), 0, 'no header wordmark on the home screen');
    assert.equal(await page.locator('.topbar .theme-btn').getAttribute('aria-label'), 'Settings');
    assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-theme')), 'auto');
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-theme')), false);
    assert.deepEqual((await fake.commands()).sort(), ['default_photos_library_path', 'take_pending_project']);
    assert.equal(await page.locator('main.home .btn-quiet').count(), 1, 'only the project button');
    assert.deepEqual(errors, []);
    await close();
  });

  test('the last folders: one by its name, several by their count, a damaged value as none', async () => {
    const cases = [
      ['["C:\\\\Photos\\\\2024"]', ['Scan 2024 again', 'Open a .pelvor project']],
      ['["/home/me/Pictures/"]', ['Scan /home/me/Pictures/ again', 'Open a .pelvor project']],
      ['["/a", "/b"]', ['Scan 2 folders again', 'Open a .pelvor project']],
      ['{"folders": ["/a"]}', ['Open a .pelvor project']],
      ['["/a", 7]', ['Open a .pelvor project']],
      ['not json', ['Open a .pelvor project']],
    ];
    for (const [stored, buttons] of cases) {
      const { page, errors, close } = await open(scanAnswers(), { ...GUIDE_SEEN, 'pelvor-last-folders': stored });
      assert.deepEqual(await page.locator('main.home .btn-quiet').allTextContents(), buttons, stored);
      assert.deepEqual(errors, [], stored);
      await close();
    }
  });

  test('a stored theme is applied as it is', async () => {
    const { page, close } = await open(scanAnswers(), { ...GUIDE_SEEN, 'pelvor-theme': 'sepia' });
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'sepia');
    assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-theme')), 'sepia');
    await close();
  });
});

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
      { cmd: 'regroup', args: { threshold: 28, days: null, withPhotos: true } },
    ]);
    assert.deepEqual(await fake.dialogs(), [{ kind: 'open', options: { directory: true, multiple: true } }]);
    assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-last-folders')), '["/photos/2024","/photos/2025"]');
    assert.equal(await page.locator('.tab.on').textContent(), 'Gallery3');
    assert.deepEqual(await page.locator('.tab .count').allTextContents(), ['3', '3', '1']);
    assert.equal(await page.locator('.summary .text').textContent(), '3 duplicate groups · 15.4 MB reclaimable');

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

  test('error lines: "library" and other failures on the home screen, "cancelled" silent', async () => {
    const cases = [
      ['library', 'That folder is a managed photo library.'],
      ['not a directory', 'Something went wrong while scanning this folder.'],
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

  test('a regroup failing on the results screen shows its error only back on the home screen', async () => {
    const view = sampleView();
    const s = await open(scanAnswers(view, { regroup: [{ ok: view }, { error: 'worker failed' }] }));
    const { page } = s;
    await chooseFolders(s);
    await page.locator('main.results').waitFor();
    await page.clock.runFor(200);
    await page.waitForFunction(() => window.__pelvorFake.calls.filter((c) => c.cmd === 'regroup').length === 2);
    await idle(page);
    assert.equal(await page.locator('.error').count(), 0);
    await page.locator('.summary .btn-ghost').click();
    assert.equal(await page.locator('main.home .error').textContent(), 'Something went wrong while scanning this folder.');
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

describe('on the results screen', () => {
  async function results(extra = {}, storage) {
    const s = await open(scanAnswers(sampleView(), extra), storage);
    await chooseFolders(s, ['/photos/a', '/photos/b']);
    await s.page.locator('main.results').waitFor();
    await s.page.clock.runFor(200);
    await s.page.waitForFunction(() => window.__pelvorFake.calls.filter((c) => c.cmd === 'regroup').length === 2);
    await s.fake.clearCalls();
    return s;
  }

  test('days are sent in the order they were selected; clearing sends none', async () => {
    const s = await results();
    const { page, fake } = s;
    await page.locator('.day', { hasText: 'May 3, 2024' }).locator('.day-check').click();
    await page.locator('.day', { hasText: 'May 1, 2024' }).locator('.day-check').click();
    await page.waitForFunction(() => window.__pelvorFake.calls.length === 2);
    assert.deepEqual(await regroups(fake), [
      { threshold: 28, days: ['2024-05-03'], withPhotos: true },
      { threshold: 28, days: ['2024-05-03', '2024-05-01'], withPhotos: true },
    ]);
    await page.locator('.tab', { hasText: 'Duplicates' }).click();
    assert.equal(await page.locator('.results > p.notice').textContent(), 'Narrowed to 2 daysClear');
    await page.locator('.results > p.notice .btn-ghost').click();
    await page.waitForFunction(() => window.__pelvorFake.calls.length === 3);
    assert.deepEqual((await regroups(fake))[2], { threshold: 28, days: null, withPhotos: true });
    assert.equal(await page.locator('.results > p.notice').count(), 0);
    await s.close();
  });

  test('cloud-only files: the ask, the download, a stall with its figures, asking again', async () => {
    const s = await open(scanAnswers(sampleView(), {
      scan_folder: { hold: true },
      offline_set: { ok: { count: 40, bytes: 123_000_000 } },
      download_offline: [{ error: 'stalled:12' }, { hold: true }],
    }));
    const { page, fake } = s;
    await chooseFolders(s);
    await fake.emit('scan-skipped', 40);
    await fake.settle('scan_folder', { ok: 7 });
    await page.locator('main.results').waitFor();
    const notices = page.locator('.results > .notice');
    assert.match(await notices.first().textContent(), /^40 photos are in the cloud and not on this .*\(123 MB\)\.Download them$/);
    await notices.first().locator('.btn-ghost').click();
    await page.locator('.results > p.notice').waitFor();
    assert.match(await page.locator('.results > p.notice').textContent(), / 12 of 40\b/);
    await notices.first().locator('.btn-ghost').click();
    await page.locator('.results > p.notice').waitFor({ state: 'detached' });
    assert.match(await notices.first().textContent(), /0 \/ 40$/);
    await fake.emit('download-progress', { done: 25, total: 40, phase: 3 });
    assert.match(await notices.first().textContent(), /25 \/ 40$/);
    // Done: the notice goes and the same folders are scanned again.
    await fake.settle('download_offline', { ok: null });
    await page.locator('main.scanning').waitFor();
    assert.deepEqual((await fake.calls()).filter((c) => c.cmd === 'scan_folder').at(-1).args, { paths: ['/photos'] });
    await s.close();
  });

  test('Folders tab: remove only from two, removing scans the rest, adding drops repeats', async () => {
    const s = await results();
    const { page, fake } = s;
    await page.locator('.tab', { hasText: 'Folders' }).click();
    assert.deepEqual(await page.locator('.add-folders-item .mono').allTextContents(), ['/photos/a', '/photos/b']);
    assert.equal(await page.locator('.add-folders-remove').count(), 2);
    await page.locator('.add-folders-remove').first().click();
    await page.locator('main.results').waitFor();
    assert.deepEqual((await fake.calls()).find((c) => c.cmd === 'scan_folder').args, { paths: ['/photos/b'] });
    await page.locator('.tab', { hasText: 'Folders' }).click();
    assert.equal(await page.locator('.add-folders-remove').count(), 0);

    await fake.clearCalls();
    await fake.queueDialog(['/photos/b', '/photos/c', '/photos/c']);
    await page.locator('.add-folders .btn-primary').click();
    await page.locator('main.results').waitFor();
    assert.deepEqual((await fake.calls()).find((c) => c.cmd === 'scan_folder').args, { paths: ['/photos/b', '/photos/c'] });
    await s.close();
  });

  test('"Scan a new project" keeps the view; the trash link and Send follow their rules', async () => {
    const batch = { batch_id: '1', when: 1, photos: [{ stored_path: '/t/0_a', preview: '/t/0_a', original: '/a', name: 'a', size: 1 }], bytes: 1 };
    const s = await results({ list_trash: { ok: [batch] } });
    const { page, fake } = s;
    assert.equal(await page.locator('.topbar .brand').count(), 1);
    assert.deepEqual(await page.locator('.topbar .trash-link').allTextContents(), ['Trash1', 'Send']);
    await page.locator('.topbar .trash-link', { hasText: 'Trash' }).click();
    assert.equal(await page.locator('.topbar .trash-link.on').count(), 1);
    assert.deepEqual(await page.locator('.topbar .trash-link').allTextContents(), ['Trash1']);
    await page.locator('.topbar .trash-link').click();
    await page.locator('main.results').waitFor();
    assert.equal((await fake.commands()).filter((c) => c === 'list_trash').length, 2);
    await page.locator('.summary .btn-ghost').click();
    await page.locator('main.home').waitFor();
    assert.equal(await page.locator('.topbar .trash-link').count(), 0);
    await s.close();
  });
});
