// The page's start against the fake host: the first screen, the stored folders and the theme.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { scanAnswers } from './fixtures.mjs';
import { browserEnv } from './harness.mjs';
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

  test('a stored theme is applied as it is', async () => {
    const { page, close } = await open(scanAnswers(), { ...GUIDE_SEEN, 'pelvor-theme': 'sepia' });
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'sepia');
    assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-theme')), 'sepia');
    await close();
  });
});
