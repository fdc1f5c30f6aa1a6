// The results screen against the fake host: the day selection, cloud-only files, the Folders tab,
// the trash link and Send.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { sampleView, scanAnswers } from './fixtures.mjs';
import { browserEnv, idle } from './harness.mjs';
import { chooseFolders, openShell, regroups } from './shell_session.mjs';

const env = browserEnv();
const open = (answers, storage) => openShell(env, answers, storage);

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
      { threshold: 28, days: ['2024-05-03'], withPhotos: false, listId: 1 },
      { threshold: 28, days: ['2024-05-03', '2024-05-01'], withPhotos: false, listId: 1 },
    ]);
    await page.locator('.tab', { hasText: 'Duplicates' }).click();
    assert.equal(await page.locator('.results > p.notice').textContent(), 'Narrowed to 2 daysClear');
    await page.locator('.results > p.notice .btn-ghost').click();
    await page.waitForFunction(() => window.__pelvorFake.calls.length === 3);
    assert.deepEqual((await regroups(fake))[2], { threshold: 28, days: null, withPhotos: false, listId: 1 });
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

  test('photos a scan could not read are counted on the results until the next scan, and listed by name', async () => {
    const s = await open(scanAnswers(sampleView(), { scan_folder: [{ hold: true }, { hold: true }, { hold: true }] }));
    const { page, fake } = s;
    const line = page.locator('.results > p.notice.unanalysed');
    const toggle = line.locator('button');
    const list = page.locator('.unanalysed-list li');
    const scan = async (paths) => {
      await fake.emit('scan-unanalysed', paths);
      await fake.settle('scan_folder', { ok: 7 });
      await page.locator('main.results').waitFor();
    };
    await chooseFolders(s, ['/photos/a', '/photos/b']);
    await scan(['/photos/lone.jpg', '/photos/b/huge.tif', '/photos/a/empty.png'].map((path) => ({ path, reason: 'damaged' })));
    assert.equal(await line.textContent(), '3 photos could not be read (damaged or too large) and are left out of the checks.');
    // The line opens the list: each photo by name, with its folder; and closes it again.
    assert.equal(await toggle.getAttribute('aria-expanded'), 'false');
    assert.equal(await list.count(), 0);
    await toggle.click();
    assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
    assert.deepEqual(await list.evaluateAll((items) => items.map((li) => [...li.children].map((c) => c.textContent))), [
      ['lone.jpg', '/photos'],
      ['huge.tif', '/photos/b'],
      ['empty.png', '/photos/a'],
    ]);
    assert.equal(await list.first().getAttribute('title'), '/photos/lone.jpg');
    await toggle.press('Enter');
    assert.equal(await list.count(), 0);
    // The Gallery counts it nowhere: its colour card and that card's grid hold the other seven.
    await page.locator('.tab', { hasText: 'Gallery' }).click();
    await page.locator('.days-bar .btn-tint').click();
    assert.match(await page.locator('.day-colour .day-facts').textContent(), /^7 photos · /);
    await page.locator('.day-colour .day-open').click();
    assert.equal(await page.locator('.review-grid .review-name').count(), 7);
    assert.equal(await page.locator('.review-grid .review-name', { hasText: 'lone.jpg' }).count(), 0);
    await page.keyboard.press('Escape');
    // Removing a folder scans the rest: its own list, in the singular.
    await page.locator('.tab', { hasText: 'Folders' }).click();
    await page.locator('.add-folders-remove').first().click();
    await page.locator('main.scanning').waitFor();
    await scan([{ path: '/photos/b/huge.tif', reason: 'damaged' }]);
    assert.equal(await line.textContent(), '1 photo could not be read (damaged or too large) and is left out of the checks.');
    // A scan that read every photo says nothing.
    await page.locator('.tab', { hasText: 'Folders' }).click();
    await fake.queueDialog(['/photos/c']);
    await page.locator('.add-folders .btn-primary').click();
    await page.locator('main.scanning').waitFor();
    await scan([]);
    assert.equal(await line.count(), 0);
    await s.close();
  });

  test('what a scan could not read is told one line per reason, each opening its own list', async () => {
    const s = await open(scanAnswers(sampleView(), { scan_folder: { hold: true } }));
    const { page, fake } = s;
    await chooseFolders(s, ['/photos']);
    await fake.emit('scan-unanalysed', [
      { path: '/photos/private', reason: 'folder_no_permission' },
      { path: '/photos/cut.jpg', reason: 'damaged' },
      { path: '/photos/mine.jpg', reason: 'no_permission' },
      { path: '/photos/b/theirs.png', reason: 'no_permission' },
      { path: '/photos/caf\uFFFD/x.jpg', reason: 'name_not_text' },
    ]);
    await fake.settle('scan_folder', { ok: 7 });
    await page.locator('main.results').waitFor();
    const lines = page.locator('.results > p.notice.unanalysed');
    assert.deepEqual(await lines.allTextContents(), [
      '1 photo could not be read (damaged or too large) and is left out of the checks.',
      '2 photos could not be read (no permission to read) and are left out of the checks.',
      '1 folder could not be opened (no permission to read): the photos in it are left out of the checks.',
      '1 photo is left out of the checks: its file or folder name is not valid text.',
    ]);
    // Each line opens its own list, by name and folder.
    const listed = () =>
      page.locator('.unanalysed-list li').evaluateAll((items) => items.map((li) => [...li.children].map((c) => c.textContent)));
    await lines.nth(1).locator('button').click();
    assert.deepEqual(await listed(), [
      ['mine.jpg', '/photos'],
      ['theirs.png', '/photos/b'],
    ]);
    await lines.nth(2).locator('button').click();
    assert.deepEqual((await listed()).slice(2), [['private', '/photos']]);
    await lines.nth(3).locator('button').click();
    assert.deepEqual((await listed()).slice(3), [['x.jpg', '/photos/caf\uFFFD']]);
    await s.close();
  });

  test('a dropped file leaves the results and the folders as they were; a drop with folders scans only those', async () => {
    const s = await results();
    const { page, fake } = s;
    const note = page.locator('p.notice.drop-notice');
    const summary = await page.locator('.results .summary .text').textContent();
    await fake.drag({ type: 'over', position: { x: 20, y: 20 } });
    await fake.drag({ type: 'drop', paths: ['/photos/a/beach.jpg'], folders: [false], position: { x: 20, y: 20 } });
    await note.waitFor();
    assert.equal(await note.locator('span').textContent(), 'Only folders can be scanned: the dropped file was left out.');
    await idle(page);
    assert.deepEqual(await fake.calls(), []);
    assert.equal(await page.locator('.results .summary .text').textContent(), summary);
    await page.locator('.tab', { hasText: 'Folders' }).click();
    assert.deepEqual(await page.locator('.add-folders-item .mono').allTextContents(), ['/photos/a', '/photos/b']);
    await note.locator('.btn-ghost').click();
    assert.equal(await note.count(), 0);
    await page.locator('.summary .btn-ghost').click();
    assert.equal(await page.locator('main.home .btn-quiet').first().textContent(), 'Scan 2 folders again');

    // Folders and files: the folders are scanned, and the files said to be left out.
    await fake.answer('scan_folder', { hold: true });
    await fake.drag({ type: 'drop', paths: ['/photos/a/beach.jpg', '/photos/c', '/notes.txt'], folders: [false, true, false], position: { x: 9, y: 9 } });
    await page.locator('main.scanning').waitFor();
    assert.equal(await note.locator('span').textContent(), 'Only folders can be scanned: the 2 dropped files were left out.');
    assert.deepEqual((await fake.calls()).filter((c) => c.cmd === 'scan_folder').map((c) => c.args), [{ paths: ['/photos/c'] }]);
    await fake.settle('scan_folder', { ok: 7 });
    await page.locator('main.results').waitFor();
    assert.equal(await note.count(), 1);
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

  test('"Scan a new project" keeps the view and leaves the focus on choosing folders; the trash link and Send follow their rules', async () => {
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
    // Pressed from the keyboard, its button goes with the results: the home screen's first question
    // takes the focus.
    await page.locator('.summary .btn-ghost').focus();
    await page.keyboard.press('Enter');
    await page.locator('main.home').waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Choose one or more folders to scan');
    assert.equal(await page.locator('.topbar .trash-link').count(), 0);
    await s.close();
  });
});

test('the tab row keeps still when another tab becomes the bold one', async () => {
  const s = await open(scanAnswers(sampleView()));
  await chooseFolders(s, ['/photos/a']);
  await s.page.locator('main.results').waitFor();
  await s.page.evaluate(() => document.fonts.ready.then(() => undefined));
  const tabs = s.page.locator('.tabs .tab');
  const places = () =>
    tabs.evaluateAll((all) =>
      all.map((t) => {
        const r = t.getBoundingClientRect();
        return [t.textContent, r.left, r.width];
      }),
    );
  const before = await places();
  for (let i = (await tabs.count()) - 1; i >= 0; i -= 1) {
    await tabs.nth(i).click();
    await s.page.locator('.tabs .tab.on').nth(0).waitFor();
    assert.equal(await tabs.nth(i).getAttribute('class'), 'tab on');
    assert.deepEqual(await places(), before, `with tab ${i} chosen`);
  }
  await s.close();
});
