// A change of language in Chromium: every mounted text changes in one render, sizes and dates
// follow the new language, and the document is marked with it.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { build } from 'vite';

import { idle, launchChromium, newContext, servePage } from './harness.mjs';

const fixture = fileURLToPath(new URL('./fixtures/language/', import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'pelvor-language-fixture-'));
let browser;
let served;

before(async () => {
  await build({
    root: fixture,
    configFile: false,
    logLevel: 'warn',
    esbuild: { jsx: 'automatic' },
    build: { outDir: out, emptyOutDir: true, modulePreload: { polyfill: false }, reportCompressedSize: false },
  });
  served = await servePage(out);
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  served?.server.close();
  rmSync(out, { recursive: true, force: true });
});

const shown = (page) =>
  page.evaluate(() => ({
    lang: document.documentElement.lang,
    tagline: document.querySelector('#tagline').textContent,
    tabs: [...document.querySelectorAll('#tabs button')].map((b) => b.textContent),
    figures: document.querySelector('#figures').textContent,
    dialog: document.querySelector('#dialog').textContent,
  }));

test('a change of language re-renders every mounted text at once and marks the document', async () => {
  const context = await newContext(browser);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(served.origin + '/index.html');
  await page.locator('#dialog').waitFor();
  assert.deepEqual(await shown(page), {
    lang: 'en',
    tagline: 'Duplicates and bad shots, spotted locally. Nothing else.',
    tabs: ['Gallery', 'Duplicates', 'Bad Shot'],
    figures: '3 duplicate groups · 1.5 kB could be freed · Saturday, December 12, 2026',
    dialog: 'Settings',
  });

  // Every text node changes within one batch of mutations, that is one render: counted once the
  // German texts are in and the page is idle after them.
  await page.evaluate(() => {
    window.batches = [];
    window.observer = new MutationObserver((records) => window.batches.push(records.length));
    window.observer.observe(document.getElementById('root'), { subtree: true, characterData: true, childList: true });
    window.fixture.change('de');
  });
  await page.waitForFunction(() => document.documentElement.lang === 'de' && window.batches.length > 0);
  await idle(page);
  assert.equal(await page.evaluate(() => (window.observer.disconnect(), window.batches.length)), 1);
  assert.deepEqual(await shown(page), {
    lang: 'de',
    tagline: 'Duplikate und Fehlaufnahmen, lokal erkannt. Sonst nichts.',
    tabs: ['Galerie', 'Duplikate', 'Fehlaufnahmen'],
    figures: '3 Duplikatgruppen · 1,5 kB können frei werden · Samstag, 12. Dezember 2026',
    dialog: 'Einstellungen',
  });
  assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-lang')), 'de');

  await page.evaluate(() => window.fixture.change('ja'));
  const japanese = await shown(page);
  assert.equal(japanese.lang, 'ja');
  assert.equal(japanese.tagline, '重複写真と失敗写真を、ローカルで検出。それだけ。');
  assert.equal(japanese.figures, '3 個の重複グループ · 1.5 KB を解放可能 · 2026年12月12日土曜日');
  assert.deepEqual(errors, []);
  await context.close();
});
