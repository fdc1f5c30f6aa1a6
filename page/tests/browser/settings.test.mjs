// Settings on its own in Chromium against the fake host: the cache figure and its clearing, the
// language and theme choices, the guide and the web site, and what it reports to the App.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { backdrop, dialogEnv, escape } from './dialogs.mjs';

const env = dialogEnv();

const usage = (previews_bytes, previews_files, scans_bytes = 0, scans_files = 0) => ({
  previews_bytes,
  previews_files,
  scans_bytes,
  scans_files,
});

test('Settings: the cache figure, clearing with its busy state, and the freed line', async () => {
  const { page, fake, events, errors, close } = await env.mount('settings', {}, {
    answers: {
      cache_usage: [{ ok: usage(1_200_000, 40, 300_000, 1) }, { ok: usage(0, 0, 0, 0) }],
      app_version: { ok: '0.5.3' },
      clear_cache: { hold: true },
    },
  });
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await page.locator('.set-value', { hasText: '1.5 MB' }).waitFor();
  assert.equal(await page.locator('.set-figure .set-sub').first().textContent(), '41 files');
  assert.equal(await page.locator('.set-note').textContent(), 'Thumbnails and analysis results, rebuilt on the next scan. Photos and trash untouched.');
  await page.locator('.set-block .mono', { hasText: '0.5.3' }).waitFor();
  assert.deepEqual(await fake.commands(), ['cache_usage', 'app_version']);

  const clear = dialog.getByRole('button', { name: 'Clear the cache' });
  await clear.click();
  const working = dialog.getByRole('button', { name: 'Working…' });
  await working.waitFor();
  assert.equal(await working.isDisabled(), true);
  assert.equal(await dialog.getByRole('button', { name: 'Close' }).isDisabled(), true);
  // While it clears, nothing closes the dialog.
  await escape(page);
  await backdrop(page);
  assert.deepEqual(await events(), []);

  await fake.settle('clear_cache', { ok: usage(1_200_000, 40, 300_000, 1) });
  await page.locator('.set-ok', { hasText: '1.5 MB freed.' }).waitFor();
  await page.locator('.set-value', { hasText: '0 byte' }).waitFor();
  assert.equal(await page.locator('.set-figure .set-sub').first().textContent(), '0 files');
  // An empty cache leaves nothing to clear.
  assert.equal(await clear.isDisabled(), true);
  assert.deepEqual(await fake.commands(), ['cache_usage', 'app_version', 'clear_cache', 'cache_usage']);
  assert.deepEqual(await events(), []);
  await escape(page);
  assert.deepEqual(await events(), [{ name: 'close' }]);
  assert.deepEqual(errors, []);
  await close();
});

test('Settings: clearing under the results closes it through onCleared; a failed clearing says so', async () => {
  const { page, fake, events, close } = await env.mount('settings', { scanLoaded: true }, {
    answers: { cache_usage: { ok: usage(5000, 2) }, app_version: { error: 'no' }, clear_cache: { ok: usage(5000, 2) } },
  });
  assert.equal(
    await page.locator('.set-note').textContent(),
    'Clearing closes the results on screen. You can scan again straight away.',
  );
  const clear = page.getByRole('button', { name: 'Clear the cache' });
  await page.locator('.set-value', { hasText: '5 kB' }).waitFor();
  await clear.click();
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  assert.deepEqual(await events(), [{ name: 'cleared' }]);
  // Without a version the About line shows the name alone.
  await close();

  const failing = await env.mount('settings', { scanLoaded: true }, {
    answers: { cache_usage: { ok: usage(5000, 2) }, app_version: { ok: '0.5.3' }, clear_cache: { error: 'no_cache_dir' } },
  });
  await failing.page.locator('.set-value', { hasText: '5 kB' }).waitFor();
  await failing.page.getByRole('button', { name: 'Clear the cache' }).click();
  await failing.page.locator('.error', { hasText: 'Some files could not be removed.' }).waitFor();
  assert.equal(await failing.page.locator('.set-value').first().textContent(), '5 kB');
  assert.equal(await failing.page.locator('.set-ok').count(), 0);
  assert.deepEqual(await failing.events(), []);
  assert.deepEqual(await failing.fake.commands(), ['cache_usage', 'app_version', 'clear_cache']);
  await failing.close();
});

test('Settings: language and theme switch at once; the guide and the web site', async () => {
  const { page, fake, events, close } = await env.mount('settings', { theme: 'auto' }, {
    answers: { cache_usage: { ok: usage(0, 0) }, app_version: { ok: '0.5.3' }, open_url: { ok: null } },
  });
  const select = page.getByRole('combobox', { name: 'Language' });
  assert.equal(await select.inputValue(), 'en');
  assert.deepEqual(await select.locator('option').allTextContents(), ['English', 'Français', 'Español', 'Deutsch', '日本語', '简体中文']);
  await select.selectOption('de');
  await page.getByRole('heading', { name: 'Einstellungen' }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'de');
  assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-lang')), 'de');
  assert.equal(await page.getByRole('dialog').getAttribute('aria-label'), 'Einstellungen');

  const chips = page.locator('.set-chips .chip');
  assert.deepEqual(await chips.evaluateAll((list) => list.map((c) => [c.textContent, c.getAttribute('aria-pressed')])), [
    ['Automatisch', 'true'],
    ['Hell', 'false'],
    ['Dunkel', 'false'],
  ]);
  await chips.nth(2).click();
  await page.locator('.set-chips .chip.on', { hasText: 'Dunkel' }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-theme')), 'dark');
  // The dialog's surface follows at once.
  assert.equal(await page.locator('.modal').evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(27, 27, 27)');
  // A press on the chosen chip still reports it.
  await chips.nth(2).click();

  await page.locator('.set-links .btn-quiet').nth(0).click();
  await page.locator('.set-links .btn-quiet').nth(1).click();
  assert.deepEqual(await events(), [
    { name: 'theme', value: 'dark' },
    { name: 'theme', value: 'dark' },
    { name: 'guide' },
  ]);
  assert.deepEqual(await fake.opened(), ['https://pelvor.app/']);
  await close();
});

test('Settings: an unknown language shows English selected; an unknown theme leaves no chip pressed', async () => {
  const { page, close } = await env.mount('settings', { theme: 'sepia' }, {
    answers: { cache_usage: { ok: usage(0, 0) }, app_version: { ok: '0.5.3' } },
  });
  await page.evaluate(() => window.component.language('pt-BR'));
  await page.getByRole('heading', { name: 'Settings' }).waitFor();
  assert.equal(await page.getByRole('combobox', { name: 'Language' }).inputValue(), 'en');
  assert.equal(await page.locator('.set-chips .chip.on').count(), 0);
  assert.equal(await page.locator('.set-chips [aria-pressed="true"]').count(), 0);
  await close();
});
