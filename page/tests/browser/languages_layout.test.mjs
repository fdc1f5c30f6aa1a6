// Texts grow with the language: in the smallest window (880×600), in every language, the home
// screen's choose button keeps its label on one line and its error line shows without scrolling,
// the results' tabs stay in one row, and the review request's three answers stay in one row.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { sampleView, scanAnswers } from './fixtures.mjs';
import { browserEnv } from './harness.mjs';
import { chooseFolders } from './shell_session.mjs';
import { receipt, results } from './trash_flows.mjs';

const env = browserEnv();
const LANGUAGES = ['en', 'fr', 'es', 'de', 'ja', 'zh'];
const SMALLEST = { width: 880, height: 600 };

// The lines a label's text takes, and the rows a row of boxes takes.
const lines = (page, css) =>
  page.evaluate((c) => {
    const range = document.createRange();
    range.selectNodeContents(document.querySelector(c));
    return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
  }, css);
const rows = (page, css) =>
  page.evaluate((c) => {
    // Boxes of different heights in one centred row start at different heights: a box opens a new
    // row only when it starts below every box before it.
    let count = 0;
    let bottom = -Infinity;
    for (const e of document.querySelector(c).children) {
      const r = e.getBoundingClientRect();
      if (r.top >= bottom) count += 1;
      bottom = Math.max(bottom, r.bottom);
    }
    return count;
  }, css);
const fontsIn = (page) => page.evaluate(() => document.fonts.ready.then(() => undefined));

test('the home screen: the choose button on one line, and a library error in view without scrolling', async () => {
  for (const lang of LANGUAGES) {
    const storage = { 'pelvor-lang': lang, 'pelvor-guide-seen': '1', 'pelvor-last-folders': JSON.stringify(['/photos/a', '/photos/b']) };
    const session = await env.open({ viewport: SMALLEST, storage, answers: scanAnswers(sampleView(), { scan_folder: { error: 'library' } }) });
    const { page } = session;
    await page.locator('.dropzone .btn-primary').waitFor();
    await fontsIn(page);
    assert.equal(await lines(page, '.dropzone .btn-primary'), 1, lang);
    await chooseFolders(session);
    await page.locator('main.home .error').waitFor();
    const { bottom, height } = await page.evaluate(() => ({
      bottom: document.querySelector('main.home .error').getBoundingClientRect().bottom,
      height: document.documentElement.scrollHeight,
    }));
    assert.ok(bottom <= SMALLEST.height && height <= SMALLEST.height, `${lang}: error ends at ${bottom}, page ${height} high`);
    await session.close();
  }
});

test('the tab row and the review request’s answers stay in one row in every language', async () => {
  for (const lang of LANGUAGES) {
    const { page, close } = await results(env, { trash_photos: [receipt(2, '1')], list_trash: { ok: [] } }, { storage: { 'pelvor-lang': lang } });
    await page.setViewportSize(SMALLEST);
    await fontsIn(page);
    assert.equal(await rows(page, '.tabs'), 1, `${lang}: tabs`);
    await page.locator('[data-group="0"] .group-foot .btn-danger').click();
    await page.locator('.modal-actions .btn-danger').click();
    await page.locator('.toast').waitFor();
    await page.clock.runFor(1500);
    await page.locator('.modal:not(.modal-wide) .modal-actions').waitFor();
    assert.equal(await rows(page, '.modal:not(.modal-wide) .modal-actions'), 1, `${lang}: review answers`);
    await close();
  }
});
