// The page's start against the fake host: the first screen, the stored folders and the theme.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { scanAnswers } from './fixtures.mjs';
import { browserEnv, idle } from './harness.mjs';
import { GUIDE_SEEN, openShell } from './shell_session.mjs';

const env = browserEnv();
const open = (answers, storage) => openShell(env, answers, storage);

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

  test('loaded again after its process ended: the held results come back, and the page says so once', async () => {
    const { page, fake, errors, close } = await env.open({ answers: scanAnswers(), storage: { ...GUIDE_SEEN, 'pelvor-last-folders': '["/photos"]' }, address: '/index.html?reloaded=1' });
    await page.locator('main.results').waitFor();
    assert.deepEqual(await page.locator('.reload-notice > span').allTextContents(), ['The window stopped unexpectedly and was reloaded.']);
    assert.equal(await page.evaluate(() => location.search), '');
    assert.equal(await page.locator('.tab.on').textContent(), 'Gallery3');
    const asked = await fake.commands();
    assert.ok(asked.includes('days') && asked.includes('regroup') && asked.includes('list_trash'), asked.join());
    assert.ok(!asked.includes('scan_folder'));
    await page.locator('.reload-notice .btn-ghost').click();
    assert.equal(await page.locator('.reload-notice').count(), 0);
    assert.deepEqual(errors, []);
    await close();
  });

  test('the notice says "back" only of what came back, names what did not, and goes with the review', async () => {
    // The review as the page before left it: no choice made, the Gallery newest first, the
    // Pictures folder's photos shown in it.
    const record = {
      choices: [],
      threshold: 28,
      days: [],
      tab: 'days',
      grid: null,
      trash: false,
      dupOrder: 'asc',
      galleryOrder: 'desc',
      galleryColour: false,
      badShotFilter: 'all',
      unreadable: [],
      lost: ['pictures'],
    };
    const { page, errors, close } = await env.open({
      answers: scanAnswers(),
      storage: GUIDE_SEEN,
      address: '/index.html?reloaded=1',
      init: `sessionStorage.setItem('pelvor-review-state', ${JSON.stringify(JSON.stringify(record))});`,
    });
    await page.locator('main.results').waitFor();
    await page.locator('.reload-notice .reload-back').waitFor();
    assert.deepEqual(await page.locator('.reload-notice > span').allTextContents(), [
      'The window stopped unexpectedly and was reloaded.',
      'The results are back where you left them.',
      'The Gallery no longer shows the photos in Pictures.',
    ]);
    assert.equal(await page.locator('.days-bar .btn-sort:not(.btn-tint)').textContent(), 'Newest first');
    // "Scan a new project" leaves the review the notice speaks of: the notice goes with it.
    await page.getByRole('button', { name: 'Scan a new project' }).click();
    await page.locator('main.home').waitFor();
    assert.equal(await page.locator('.reload-notice').count(), 0);
    assert.deepEqual(errors, []);
    await close();
  });

  test('loaded again after a second end within a minute: the results come back only when asked for', async () => {
    const { page, fake, errors, close } = await env.open({ answers: scanAnswers(), storage: GUIDE_SEEN, address: '/index.html?reloaded=2' });
    const show = page.locator('.reload-notice .btn-ghost', { hasText: 'Show the results' });
    await show.waitFor();
    assert.deepEqual(await page.locator('.reload-notice > span').allTextContents(), ['The window stopped again and was reloaded.']);
    assert.equal(await page.locator('main.home').count(), 1);
    assert.ok(!(await fake.commands()).includes('regroup'));
    await show.click();
    await page.locator('main.results').waitFor();
    assert.equal(await show.count(), 0);
    assert.deepEqual(await page.locator('.reload-notice > span').allTextContents(), ['The window stopped again and was reloaded.']);

    // With nothing held on the native side, nothing is offered.
    const empty = await env.open({ answers: scanAnswers(undefined, { days: { ok: [] } }), storage: GUIDE_SEEN, address: '/index.html?reloaded=2' });
    await empty.page.locator('.reload-notice').waitFor();
    await empty.page.waitForFunction(() => window.__pelvorFake.calls.some((c) => c.cmd === 'days'));
    await idle(empty.page);
    assert.equal(await empty.page.locator('.reload-notice button').count(), 1);
    assert.deepEqual([...errors, ...empty.errors], []);
    await empty.close();
    await close();
  });

  test('a stored theme is applied as it is', async () => {
    const { page, close } = await open(scanAnswers(), { ...GUIDE_SEEN, 'pelvor-theme': 'sepia' });
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'sepia');
    assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-theme')), 'sepia');
    await close();
  });
});
