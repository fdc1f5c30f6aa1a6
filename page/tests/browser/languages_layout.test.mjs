// Texts grow with the language: in the smallest window (880×600), in every language, the home
// screen's choose button keeps its label on one line and its error line shows without scrolling,
// the results' tabs stay in one row, the review request's three answers stay in one row, the
// compare view's pager keeps its counter on one line beside a long hint, and the Gallery bar's
// buttons keep together.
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
    // The request comes once the toast with Undo has gone.
    await page.clock.runFor(8000);
    await page.locator('.modal:not(.modal-wide) .modal-actions').waitFor();
    assert.equal(await rows(page, '.modal:not(.modal-wide) .modal-actions'), 1, `${lang}: review answers`);
    await close();
  }
});

test('the compare pager keeps "1 / 2" on one line, and the Gallery bar its buttons together, in every language', async () => {
  for (const lang of LANGUAGES) {
    // With a Pictures folder, whose include button makes the Gallery bar's row the longest.
    const { page, close } = await results(env, { default_photos_library_path: { ok: '/home/me/Pictures' } }, { storage: { 'pelvor-lang': lang } });
    await page.setViewportSize(SMALLEST);
    await fontsIn(page);
    // A group of three in two panes: two pages, and the hint that also tells how to keep.
    await page.locator('[data-group="0"] .group-foot .btn-ghost').click();
    await page.locator('.compare-pages').waitFor();
    assert.equal(await lines(page, '.compare-pages .mono'), 1, `${lang}: pager`);
    assert.equal(await lines(page, '.compare-foot .btn-primary'), 1, `${lang}: keep button`);
    await page.keyboard.press('Escape');
    await page.locator('.compare-view').waitFor({ state: 'detached' });

    // However the bar wraps, the buttons that order and fill the cards stay side by side, none
    // left alone on a row of its own, beside the long hint as beside the count of selected days;
    // the clear button stays with that count.
    const tops = (css) => page.locator(css).evaluateAll((all) => [...new Set(all.map((e) => Math.round(e.getBoundingClientRect().top)))]);
    await page.locator('.tabs .tab').nth(0).click();
    await page.locator('.days-bar .btn-photos').waitFor();
    assert.equal((await tops('.days-bar button')).length, 1, `${lang}: Gallery bar`);
    await page.locator('.day-list .day-check').first().click();
    const clear = page.locator('.days-bar > .btn-ghost');
    await clear.waitFor();
    assert.equal((await tops('.days-bar .btn-sort, .days-bar .btn-photos')).length, 1, `${lang}: Gallery bar with a day selected`);
    const [hint, button] = await Promise.all([page.locator('.days-hint').boundingBox(), clear.boundingBox()]);
    assert.ok(hint.y < button.y + button.height && button.y < hint.y + hint.height, `${lang}: the clear button left its count`);
    await close();
  }
});
