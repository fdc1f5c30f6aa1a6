// The dialogs in the whole page against the fake host: how the App opens them, what it gives
// them, and what it does with their callbacks.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { scanAnswers, sampleView } from './fixtures.mjs';
import { browserEnv, idle } from './harness.mjs';

const env = browserEnv();
const GUIDE_SEEN = { 'pelvor-guide-seen': '1' };
const usage = { previews_bytes: 2_000_000, previews_files: 20, scans_bytes: 500_000, scans_files: 1 };

async function open(answers, storage = GUIDE_SEEN) {
  const session = await env.open({ answers, storage });
  await session.page.locator('.app .topbar').waitFor();
  return session;
}

async function scan({ page, fake }, folders = ['/photos/Holiday']) {
  await fake.queueDialog(folders);
  await page.locator('.dropzone .btn-primary').click();
  await page.locator('main.results').waitFor();
}

test('the guide shows once at the first start; Settings shows it again', async () => {
  const answers = { ...scanAnswers(), cache_usage: { ok: usage }, app_version: { ok: '0.5.3' } };
  const { page, errors, close } = await open(answers, {});
  const guide = page.getByRole('dialog', { name: 'How Pelvor works' });
  await guide.waitFor();
  assert.equal(await page.locator('main.home').count(), 1, 'over the home screen');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Got it');
  await page.keyboard.press('Escape');
  await guide.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-guide-seen')), '1');

  await page.locator('.topbar .theme-btn').click();
  await page.getByRole('dialog', { name: 'Settings' }).getByRole('button', { name: 'How it works' }).click();
  await guide.waitFor();
  assert.equal(await page.getByRole('dialog', { name: 'Settings' }).count(), 0, 'the guide replaces Settings');
  await page.getByRole('button', { name: 'Got it' }).click();
  await guide.waitFor({ state: 'detached' });

  await page.reload();
  await page.locator('main.home').waitFor();
  await idle(page);
  assert.equal(await guide.count(), 0, 'not again once seen');
  assert.deepEqual(errors, []);
  await close();
});

test('Settings from the header: language and theme for the whole page, and clearing under the results', async () => {
  const answers = {
    ...scanAnswers(),
    cache_usage: { ok: usage },
    app_version: { ok: '0.5.3' },
    clear_cache: { ok: usage },
  };
  const s = await open(answers);
  const { page, fake, errors, close } = s;
  await page.locator('.topbar .theme-btn').click();
  const settings = page.getByRole('dialog', { name: 'Settings' });
  await settings.locator('.set-value', { hasText: '2.5 MB' }).waitFor();

  await settings.getByRole('combobox').selectOption('de');
  await page.getByRole('dialog', { name: 'Einstellungen' }).waitFor();
  // The page under the dialog changes with it.
  assert.equal(await page.locator('main.home .dropzone .btn-primary').textContent(), 'Einen oder mehrere Ordner zum Scannen wählen');
  await page.getByRole('button', { name: 'Dunkel' }).click();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  assert.equal(await page.locator('body').evaluate((b) => getComputedStyle(b).getPropertyValue('--paper').trim()), '#121212');
  assert.equal(await page.getByRole('button', { name: 'Dunkel' }).getAttribute('aria-pressed'), 'true');
  await page.getByRole('button', { name: 'Automatisch' }).click();
  assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-theme')), false);
  await page.getByRole('button', { name: 'Dunkel' }).click();
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });

  // Both choices hold at the next load.
  await page.reload();
  await page.locator('main.home').waitFor();
  assert.equal(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dataset.theme].join()), 'de,dark');

  // Under the results, a clearing closes the dialog and goes home; the view stays.
  await scan(s);
  await page.locator('.topbar .theme-btn').click();
  await page.getByRole('dialog').locator('.set-value', { hasText: '2,5 MB' }).waitFor();
  await page.getByRole('dialog').locator('.set-figure .btn-ghost').click();
  await page.locator('main.home').waitFor();
  assert.equal(await page.getByRole('dialog').count(), 0);
  assert.ok((await fake.commands()).includes('clear_cache'));
  assert.deepEqual(errors, []);
  await close();
});

test('a project named on the command line opens the Open-project dialog at start, over the guide', async () => {
  const answers = {
    ...scanAnswers(),
    take_pending_project: { ok: '/home/me/Holiday.pelvor' },
    peek_project: { ok: { encrypted: true, has_thumbnails: false, has_originals: false, photos: 0, bytes: 800 } },
  };
  const { page, fake, close } = await open(answers, {});
  const dialog = page.getByRole('dialog', { name: 'Open a project' });
  await dialog.getByText('Findings only — the photos are not in this file.').waitFor();
  assert.deepEqual(await page.locator('[role=dialog]').evaluateAll((list) => list.map((d) => d.getAttribute('aria-label'))), [
    'How Pelvor works',
    'Open a project',
  ]);
  assert.deepEqual((await fake.calls()).filter((c) => c.cmd === 'peek_project'), [
    { cmd: 'peek_project', args: { path: '/home/me/Holiday.pelvor' } },
  ]);
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await page.getByRole('dialog', { name: 'How Pelvor works' }).count(), 1);
  await close();
});

test('Send from the results: the kept count, then Export with the folder name and the threshold', async () => {
  const answers = {
    ...scanAnswers(sampleView()),
    export_estimate: { ok: { photos: 8, bytes: 2720, skipped: { library: 0, unsafe_name: 0, outside_roots: 0 } } },
  };
  const s = await open(answers);
  const { page, fake, close } = s;
  await scan(s, ['/photos/Holiday 2024']);
  await page.locator('.topbar .trash-link', { hasText: 'Send' }).click();
  const send = page.getByRole('dialog', { name: 'Send' });
  // The suggested photo of each of the three groups, and the photo in none.
  assert.equal(
    await send.locator('.project-mode-note').first().textContent(),
    'Opens the 4 photos Pelvor suggests keeping that are not blurred, in GIMP, darktable, RawTherapee…',
  );
  await send.getByRole('button', { name: /To a \.pelvor file/ }).click();
  const exporting = page.getByRole('dialog', { name: 'Export this project' });
  await exporting.locator('.modal-hint', { hasText: '8 photos · about 2.7 kB' }).waitFor();
  assert.equal(await send.count(), 0);
  await fake.queueDialog(null);
  await exporting.getByRole('button', { name: 'Export…' }).click();
  await idle(page);
  assert.deepEqual((await fake.dialogs()).at(-1), {
    kind: 'save',
    options: { defaultPath: 'Holiday 2024.pelvor', filters: [{ name: 'Pelvor project', extensions: ['pelvor'] }] },
  });
  assert.equal((await fake.commands()).includes('export_project'), false);
  await exporting.getByRole('button', { name: 'Cancel' }).click();
  await exporting.waitFor({ state: 'detached' });
  await close();
});

test('Open a .pelvor project from home: the picker, the import, then the imported review', async () => {
  const view = sampleView();
  const answers = {
    ...scanAnswers(view),
    peek_project: { ok: { encrypted: false, has_thumbnails: true, has_originals: false, photos: 8, bytes: 9000 } },
    import_project: { ok: { name: 'Holiday', photos: 8, resolved: 8, relocated: 0, missing: 0, restored: 0, kept_existing: 0, written_beside: [], same_name: [], not_restored: [], encrypted: false } },
  };
  const s = await open(answers, { ...GUIDE_SEEN, 'pelvor-last-folders': '["/photos/Holiday"]' });
  const { page, fake, errors, close } = s;
  const button = page.locator('main.home .btn-quiet', { hasText: 'Open a .pelvor project' });
  // A cancelled picker changes nothing.
  await button.click();
  await idle(page);
  assert.equal(await page.getByRole('dialog').count(), 0);
  await fake.queueDialog('/home/me/Holiday.pelvor');
  await button.click();
  const dialog = page.getByRole('dialog', { name: 'Open a project' });
  await dialog.getByText('Findings and small previews.').waitFor();
  assert.deepEqual((await fake.dialogs()).map((d) => d.options), [
    { multiple: false, filters: [{ name: 'Pelvor project', extensions: ['pelvor'] }] },
    { multiple: false, filters: [{ name: 'Pelvor project', extensions: ['pelvor'] }] },
  ]);
  await dialog.getByRole('button', { name: 'Open', exact: true }).click();
  await dialog.getByText('“Holiday” — 8 photos.').waitFor();
  await dialog.getByRole('button', { name: 'Close' }).click();

  await page.locator('main.results').waitFor();
  assert.equal(await page.getByRole('dialog').count(), 0);
  assert.equal(await page.locator('.tab.on').textContent(), 'Gallery3');
  assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-last-folders')), null);
  const after = (await fake.calls()).map((c) => c.cmd);
  // No progress named the opening's job: the page asks which it was, to know it has taken its end in.
  assert.deepEqual(after.slice(after.indexOf('import_project')), ['import_project', 'days', 'regroup', 'job_status']);
  assert.deepEqual(errors, []);
  await close();
});
