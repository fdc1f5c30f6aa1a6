// Settings, the guide, the review prompt and Send, each on its own in Chromium against the fake
// host: what they show, the commands they invoke, and what they report to the App.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { componentEnv } from './harness.mjs';

const env = componentEnv('components/dialogs_entry.tsx');

const usage = (previews_bytes, previews_files, scans_bytes = 0, scans_files = 0) => ({
  previews_bytes,
  previews_files,
  scans_bytes,
  scans_files,
});

async function mount(name, arg, options = {}) {
  const opened = await env.open(options);
  await opened.page.evaluate(([n, a]) => window.component[n](a), [name, arg]);
  await opened.page.getByRole('dialog').waitFor();
  return { ...opened, events: () => opened.page.evaluate(() => window.__dialogEvents) };
}

const escape = (page) => page.keyboard.press('Escape');
const backdrop = (page) => page.locator('.modal-overlay').click({ position: { x: 5, y: 5 } });

test('Settings: the cache figure, clearing with its busy state, and the freed line', async () => {
  const { page, fake, events, errors, close } = await mount('settings', {}, {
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
  const { page, fake, events, close } = await mount('settings', { scanLoaded: true }, {
    answers: { cache_usage: { ok: usage(5000, 2) }, app_version: { error: 'no' }, clear_cache: { ok: usage(5000, 2) } },
  });
  assert.equal(
    await page.locator('.set-note').textContent(),
    'Clearing closes the results on screen. The folder can be scanned again straight away.',
  );
  const clear = page.getByRole('button', { name: 'Clear the cache' });
  await page.locator('.set-value', { hasText: '5 kB' }).waitFor();
  await clear.click();
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  assert.deepEqual(await events(), [{ name: 'cleared' }]);
  // Without a version the About line shows the name alone.
  await close();

  const failing = await mount('settings', { scanLoaded: true }, {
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
  const { page, fake, events, close } = await mount('settings', { theme: 'auto' }, {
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
  const { page, close } = await mount('settings', { theme: 'sepia' }, {
    answers: { cache_usage: { ok: usage(0, 0) }, app_version: { ok: '0.5.3' } },
  });
  await page.evaluate(() => window.component.language('pt-BR'));
  await page.getByRole('heading', { name: 'Settings' }).waitFor();
  assert.equal(await page.getByRole('combobox', { name: 'Language' }).inputValue(), 'en');
  assert.equal(await page.locator('.set-chips .chip.on').count(), 0);
  assert.equal(await page.locator('.set-chips [aria-pressed="true"]').count(), 0);
  await close();
});

test('the guide takes the focus on "Got it"; every way of closing reports onClose', async () => {
  const { page, events, close } = await mount('guide');
  const dialog = page.getByRole('dialog', { name: 'How Pelvor works' });
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Got it');
  assert.deepEqual(await dialog.locator('.guide-steps li').evaluateAll((items) =>
    items.map((li) => [li.querySelector('.guide-num').textContent, li.querySelector('strong').textContent]),
  ), [
    ['1', 'Choose a folder'],
    ['2', 'Decide what stays'],
    ['3', 'Nothing vanishes'],
  ]);
  await dialog.locator('.guide-steps').click();
  await escape(page);
  await backdrop(page);
  await dialog.getByRole('button', { name: 'Got it' }).click();
  assert.deepEqual(await events(), [{ name: 'close' }, { name: 'close' }, { name: 'close' }]);
  await close();
});

test('the review prompt: its three answers and the record they leave', async () => {
  const { page, fake, events, close } = await mount('reviewPrompt', undefined, {
    clock: true,
    answers: { open_review: { error: 'no handler for https' } },
  });
  const record = () => page.evaluate(() => JSON.parse(localStorage.getItem('pelvor-review')));
  // The first cleanup asks; the next ones wait for three cleanups and a week.
  assert.equal(await page.evaluate(() => window.component.review_due()), true);
  assert.deepEqual(await record(), { status: 'pending', cleanups: 0, asks: 1, lastAsked: Date.parse('2026-03-07T10:00:01') });
  for (let i = 0; i < 3; i += 1) assert.equal(await page.evaluate(() => window.component.review_due()), false);
  await page.clock.setSystemTime(new Date('2026-03-14T10:00:01'));
  assert.equal(await page.evaluate(() => window.component.review_due()), true);
  assert.equal((await record()).asks, 2);

  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Leave a review');
  await page.getByRole('button', { name: 'Later' }).click();
  await escape(page);
  assert.equal((await record()).status, 'pending');
  await page.getByRole('button', { name: "Don't ask again" }).click();
  assert.equal((await record()).status, 'never');
  assert.equal(await page.evaluate(() => window.component.review_due()), false);
  // "Leave a review" stores its answer before the review page is asked for, and a page that
  // cannot be opened changes nothing.
  await page.getByRole('button', { name: 'Leave a review' }).click();
  assert.deepEqual(await record(), { status: 'done', cleanups: 0, asks: 2, lastAsked: Date.parse('2026-03-14T10:00:01') });
  assert.deepEqual(await fake.commands(), ['open_review']);
  assert.deepEqual(await events(), [{ name: 'close' }, { name: 'close' }, { name: 'close' }, { name: 'close' }]);
  await close();
});

test('Send: the editor choice only with kept photos, its note by count, and the reports', async () => {
  const none = await mount('send', 0);
  assert.deepEqual(await none.page.locator('.project-mode-name').allTextContents(), ['To a .pelvor file']);
  assert.deepEqual(await none.page.locator('.modal-actions button').allTextContents(), ['Cancel']);
  await none.close();

  const { page, events, close } = await mount('send', 1);
  assert.deepEqual(await page.locator('.project-mode-name').allTextContents(), ['To an editor', 'To a .pelvor file']);
  assert.equal(
    await page.locator('.project-mode-note').first().textContent(),
    'Opens the 1 photo you are keeping in Lightroom, Capture One, Affinity…',
  );
  await page.evaluate(() => window.component.send(12));
  await page.locator('.project-mode-note', { hasText: 'Opens the 12 photos you are keeping' }).waitFor();
  assert.equal(await page.locator('.project-mode-icon svg[aria-hidden="true"]').count(), 2);
  await page.getByRole('button', { name: /To an editor/ }).click();
  await page.getByRole('button', { name: /To a \.pelvor file/ }).click();
  await page.getByRole('button', { name: 'Cancel' }).click();
  await escape(page);
  await backdrop(page);
  assert.deepEqual(await events(), [{ name: 'editor' }, { name: 'export' }, { name: 'close' }, { name: 'close' }, { name: 'close' }]);
  await close();
});
