// Export and Open project, each on its own in Chromium against the fake host: estimates and
// their late answers, the password rules, the save and folder dialogs, the commands and their
// arguments, the error lines and the result views.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { componentEnv, idle } from './harness.mjs';

const env = componentEnv('components/dialogs_entry.tsx');

const skipped = (library = 0) => ({ library, unsafe_name: 0, outside_roots: 0 });
const estimate = (photos, bytes, library = 0) => ({ ok: { photos, bytes, skipped: skipped(library) } });
const peek = (fields = {}) => ({
  ok: { encrypted: false, has_thumbnails: false, has_originals: false, photos: 0, bytes: 900, ...fields },
});
const imported = (fields = {}) => ({
  name: 'Holiday',
  photos: 12,
  resolved: 12,
  relocated: 0,
  missing: 0,
  restored: 0,
  kept_existing: 0,
  encrypted: false,
  ...fields,
});

async function mount(name, arg, answers) {
  const opened = await env.open({ answers });
  await opened.page.evaluate(([n, a]) => window.component[n](a), [name, arg]);
  await opened.page.getByRole('dialog').waitFor();
  return { ...opened, events: () => opened.page.evaluate(() => window.__dialogEvents) };
}

const exportArgs = { threshold: 24, suggestedName: 'Holiday 2024' };
const focusedLabel = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? null);

test('Export: the estimate follows the latest mode only, keeps old figures meanwhile, and clears on failure', async () => {
  const { page, fake, errors, close } = await mount('exportDialog', exportArgs, { export_estimate: { hold: true } });
  const line = page.locator('.modal-hint');
  await fake.settle('export_estimate', estimate(1, 680, 2));
  await line.filter({ hasText: '1 photos · about 680 byte' }).waitFor();
  assert.equal(
    await page.locator('.modal-warn').textContent(),
    '2 photos from the Photos library are left out: they have no file another computer could find.',
  );

  const modes = page.locator('.project-mode');
  assert.deepEqual(await modes.locator('.project-mode-name').allTextContents(), ['Findings only', 'With previews', 'With the photographs']);
  await modes.nth(0).click(); // already chosen: no request
  await modes.nth(1).click();
  await modes.nth(2).click();
  assert.equal(await modes.nth(2).getAttribute('aria-pressed'), 'true');
  assert.deepEqual(await fake.calls(), [
    { cmd: 'export_estimate', args: { mode: 'project' } },
    { cmd: 'export_estimate', args: { mode: 'thumbnails' } },
    { cmd: 'export_estimate', args: { mode: 'originals' } },
  ]);
  // Until an answer comes, the figures of the last one stay.
  assert.equal(await line.textContent(), '1 photos · about 680 byte');
  // The originals answer arrives first and shows; the stale previews one after it is dropped.
  await fake.settle('export_estimate', estimate(40, 900_000_000), { newest: true });
  await line.filter({ hasText: '40 photos · about 900 MB' }).waitFor();
  await fake.settle('export_estimate', estimate(40, 2_000_000));
  await idle(page);
  assert.equal(await line.textContent(), '40 photos · about 900 MB');
  assert.equal(await page.locator('.modal-warn').count(), 0);

  await fake.answer('export_estimate', { error: 'busy' });
  await modes.nth(0).click();
  await line.waitFor({ state: 'detached' });
  assert.deepEqual(errors, []);
  await close();
});

test('Export: the password rules, independent reveal toggles, and Enter that starts nothing', async () => {
  const { page, fake, close } = await mount('exportDialog', exportArgs, { export_estimate: estimate(3, 1020) });
  const go = page.getByRole('button', { name: 'Export…' });
  assert.equal(await go.isDisabled(), false);
  await page.getByLabel('Protect with a password').check();
  assert.equal(await focusedLabel(page), 'Password');
  assert.equal(await go.isDisabled(), true);

  const first = page.locator('input[aria-label="Password"]');
  const second = page.locator('input[aria-label="Password again"]');
  assert.deepEqual(await page.locator('.project-password input').evaluateAll((list) =>
    list.map((i) => [i.type, i.autocomplete, i.spellcheck]),
  ), [
    ['password', 'off', false],
    ['password', 'off', false],
  ]);
  await first.fill('sesame');
  assert.equal(await page.locator('.error').count(), 0);
  assert.equal(await go.isDisabled(), true);
  await second.fill('sesam');
  await page.locator('.error', { hasText: 'The two passwords are not the same.' }).waitFor();
  assert.equal(await go.isDisabled(), true);
  await second.fill('sesame');
  await page.locator('.error').waitFor({ state: 'detached' });
  assert.equal(await go.isDisabled(), false);

  // Each field shows or hides on its own.
  const reveal = page.locator('.project-reveal');
  assert.deepEqual(await reveal.allTextContents(), ['abc', 'abc']);
  await reveal.nth(0).click();
  assert.deepEqual(await reveal.allTextContents(), ['•••', 'abc']);
  assert.deepEqual(await page.locator('.project-password input').evaluateAll((l) => l.map((i) => i.type)), ['text', 'password']);

  await second.press('Enter');
  await first.press('Enter');
  assert.deepEqual(await fake.dialogs(), []);
  assert.deepEqual(await fake.commands(), ['export_estimate']);

  // Unticking and ticking again gives two empty, hidden fields, the first one focused.
  await page.getByLabel('Protect with a password').uncheck();
  assert.equal(await page.locator('.project-password').count(), 0);
  assert.equal(await go.isDisabled(), false);
  await page.getByLabel('Protect with a password').check();
  assert.deepEqual(await page.locator('.project-password input').evaluateAll((l) => l.map((i) => [i.value, i.type])), [
    ['', 'password'],
    ['', 'password'],
  ]);
  assert.equal(await focusedLabel(page), 'Password');
  await close();
});

test('Export: the save dialog, the arguments, "Writing…", a failure with its text, and emptied fields', async () => {
  const { page, fake, events, close } = await mount('exportDialog', exportArgs, {
    export_estimate: estimate(3, 1020),
    export_project: { hold: true },
  });
  const go = page.getByRole('button', { name: 'Export…' });
  // A cancelled save dialog does nothing at all.
  await go.click();
  await page.getByLabel('Protect with a password').check();
  const first = page.locator('input[aria-label="Password"]');
  const second = page.locator('input[aria-label="Password again"]');
  await first.fill('open sesame');
  await second.fill('open sesame');
  await fake.queueDialog('/home/me/out/mine.pelvor');
  await go.click();
  const writing = page.getByRole('button', { name: 'Writing…' });
  await writing.waitFor();
  assert.equal(await writing.isDisabled(), true);
  assert.deepEqual(await fake.dialogs(), [
    { kind: 'save', options: { defaultPath: 'Holiday 2024.pelvor', filters: [{ name: 'Pelvor project', extensions: ['pelvor'] }] } },
    { kind: 'save', options: { defaultPath: 'Holiday 2024.pelvor', filters: [{ name: 'Pelvor project', extensions: ['pelvor'] }] } },
  ]);
  const calls = await fake.calls();
  assert.deepEqual(calls.filter((c) => c.cmd === 'export_project'), [
    {
      cmd: 'export_project',
      args: { dest: '/home/me/out/mine.pelvor', mode: 'project', threshold: 24, name: 'Holiday 2024', password: 'open sesame' },
    },
  ]);

  await fake.settle('export_project', { error: 'could not write the file: No space left on device (os error 28)' });
  await page.locator('.error', { hasText: 'The file could not be written.' }).waitFor();
  assert.equal(await page.locator('.error-detail').textContent(), 'could not write the file: No space left on device (os error 28)');
  assert.deepEqual(await page.locator('.project-password input').evaluateAll((l) => l.map((i) => i.value)), ['', '']);
  assert.equal(await page.getByLabel('Protect with a password').isChecked(), true);
  assert.equal(await go.isDisabled(), true);

  // Without the password box the export is unsealed; Escape closes even while it writes.
  await page.getByLabel('Protect with a password').uncheck();
  await page.locator('.project-mode').nth(2).click();
  await fake.queueDialog('/home/me/out/all');
  await go.click();
  await writing.waitFor();
  assert.equal(await page.locator('.error').count(), 0);
  const last = (await fake.calls()).filter((c) => c.cmd === 'export_project').at(-1);
  assert.deepEqual(last.args, { dest: '/home/me/out/all', mode: 'originals', threshold: 24, name: 'Holiday 2024', password: null });
  await page.keyboard.press('Escape');
  assert.deepEqual(await events(), [{ name: 'close' }]);
  await close();
});

test('Export: the result view', async () => {
  const { page, fake, events, close } = await mount('exportDialog', exportArgs, {
    export_estimate: estimate(3, 1020),
    export_project: {
      ok: { path: '/out/Holiday 2024.pelvor', bytes: 1_500_000, photos: 1, encrypted: true, skipped: skipped(1) },
    },
  });
  await page.getByLabel('Protect with a password').check();
  await page.locator('input[aria-label="Password"]').fill('x');
  await page.locator('input[aria-label="Password again"]').fill('x');
  await fake.queueDialog('/out/Holiday 2024');
  await page.getByRole('button', { name: 'Export…' }).click();
  await page.getByRole('heading', { name: 'Exported' }).waitFor();
  assert.equal(await page.getByRole('dialog').getAttribute('aria-label'), 'Export this project');
  assert.deepEqual(await page.locator('.modal p').allTextContents(), [
    '1 photos, 1.5 MB.',
    'The file is encrypted. It opens only with the password you chose.',
    '1 photo from the Photos library is left out: it has no file another computer could find.',
  ]);
  await page.getByRole('button', { name: 'Close' }).click();
  assert.deepEqual(await events(), [{ name: 'close' }]);
  await close();
});

test('Open: a plain file, its search folder, and an import that cannot be left while it runs', async () => {
  const { page, fake, events, errors, close } = await mount('openProject', '/home/me/Holiday.pelvor', {
    peek_project: { hold: true },
    import_project: { hold: true },
  });
  const open = page.getByRole('button', { name: 'Open', exact: true });
  assert.equal(await page.locator('.modal-sub').textContent(), 'Holiday.pelvor');
  // Until the peek answers: only the heading, the name, Cancel and a disabled Open.
  assert.equal(await open.isDisabled(), true);
  assert.equal(await page.locator('.project-field').count(), 0);
  await fake.settle('peek_project', peek({ has_thumbnails: true }));
  await page.getByText('Findings and small previews.').waitFor();
  assert.equal(await page.locator('input').count(), 0);
  assert.equal(await page.locator('.project-field-label').textContent(), 'Where are the photographs?');

  // A folder, then a cancelled dialog that keeps it.
  const folder = page.locator('.project-field .btn-quiet');
  assert.equal(await folder.textContent(), 'Choose a folder…');
  await fake.queueDialog('/home/me/Pictures');
  await folder.click();
  await folder.filter({ hasText: '/home/me/Pictures' }).waitFor();
  await folder.click();
  assert.equal(await folder.textContent(), '/home/me/Pictures');
  assert.deepEqual(await fake.dialogs(), [
    { kind: 'open', options: { directory: true, multiple: false } },
    { kind: 'open', options: { directory: true, multiple: false } },
  ]);

  await open.click();
  await page.getByRole('button', { name: 'Opening…' }).waitFor();
  assert.deepEqual((await fake.calls()).at(-1), {
    cmd: 'import_project',
    args: { path: '/home/me/Holiday.pelvor', password: null, searchRoot: '/home/me/Pictures', restoreRoot: null },
  });
  // The native side is replacing the scan: neither Escape, the backdrop nor Cancel leaves now.
  await page.keyboard.press('Escape');
  await page.locator('.modal-overlay').click({ position: { x: 5, y: 5 } });
  assert.equal(await page.getByRole('button', { name: 'Cancel' }).isDisabled(), true);
  assert.deepEqual(await events(), []);

  await fake.settle('import_project', { ok: imported({ relocated: 1, missing: 3, kept_existing: 0 }) });
  await page.getByText('“Holiday” — 12 photos.').waitFor();
  assert.deepEqual(await page.locator('.modal p').allTextContents(), [
    'Holiday.pelvor',
    '“Holiday” — 12 photos.',
    '1 photograph was found under a different name.',
    '3 photographs are not on this computer. Their findings are shown; there are no files to act on.',
  ]);
  assert.equal(await page.locator('.modal-warn').textContent(), '3 photographs are not on this computer. Their findings are shown; there are no files to act on.');
  // In the result view every way out shows the imported project.
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Close' }).click();
  const summary = imported({ relocated: 1, missing: 3 });
  assert.deepEqual(await events(), [
    { name: 'imported', value: summary },
    { name: 'imported', value: summary },
  ]);
  assert.deepEqual(errors, []);
  await close();
});

test('Open: an encrypted file, a wrong password, then the right one', async () => {
  const { page, fake, close } = await mount('openProject', 'C:\\Users\\me\\Trip.pelvor', {
    peek_project: peek({ encrypted: true, has_originals: true }),
    import_project: [{ error: 'wrong password, or the file has been altered' }, { hold: true }],
  });
  await page.getByText('The photographs themselves are in this file.').waitFor();
  assert.equal(await page.locator('.modal-sub').textContent(), 'Trip.pelvor');
  assert.equal(await focusedLabel(page), 'Password');
  assert.deepEqual(await page.locator('.project-field-label').allTextContents(), ['Password', 'Where should the photographs be written?']);
  assert.equal(await page.locator('.project-hint').nth(0).textContent(), 'The password never leaves this computer.');
  const open = page.getByRole('button', { name: 'Open', exact: true });
  assert.equal(await open.isDisabled(), true);
  const field = page.locator('input[aria-label="Password"]');
  await field.fill('wrong');
  await field.press('Enter');
  assert.equal((await fake.commands()).includes('import_project'), false);

  await open.click();
  const wrong = page.locator('.error', { hasText: 'Wrong password, or the file has been altered. There is no way to tell which.' });
  await wrong.waitFor();
  assert.equal(await field.inputValue(), 'wrong');
  await field.fill('right');
  await open.click();
  // The line goes as soon as Open is pressed again.
  await page.getByRole('button', { name: 'Opening…' }).waitFor();
  assert.equal(await page.locator('.error').count(), 0);
  assert.deepEqual((await fake.calls()).filter((c) => c.cmd === 'import_project').map((c) => c.args), [
    { path: 'C:\\Users\\me\\Trip.pelvor', password: 'wrong', searchRoot: null, restoreRoot: null },
    { path: 'C:\\Users\\me\\Trip.pelvor', password: 'right', searchRoot: null, restoreRoot: null },
  ]);
  await fake.settle('import_project', { error: 'could not read the file: Input/output error (os error 5)' });
  await page.locator('.error', { hasText: 'This project could not be opened.' }).waitFor();
  assert.equal(await page.locator('.error').count(), 1);
  await close();
});

test('Open: a file that is no project, and a late peek of a path no longer shown', async () => {
  const { page, fake, events, close } = await mount('openProject', '/tmp/notes.pelvor', { peek_project: { hold: true } });
  const peeks = (n) => page.waitForFunction((count) => window.__pelvorFake.heldCommands().length === count, n);
  await page.evaluate(() => window.component.openProject('/tmp/other.pelvor'));
  await page.locator('.modal-sub', { hasText: 'other.pelvor' }).waitFor();
  await peeks(2);
  // The first file's answer comes last and is dropped: only the second file's counts.
  await fake.settle('peek_project', { error: 'not a Pelvor project file' });
  await fake.settle('peek_project', peek());
  await page.getByText('Findings only — the photographs are not in this file.').waitFor();
  await idle(page);
  assert.equal(await page.locator('.error').count(), 0);

  await page.evaluate(() => window.component.openProject('/tmp/folder/'));
  await peeks(1);
  await fake.settle('peek_project', { error: 'could not open the file: Is a directory (os error 21)' });
  await page.locator('.error', { hasText: 'This is not a Pelvor project file.' }).waitFor();
  assert.equal(await page.locator('.modal-sub').textContent(), '');
  assert.deepEqual(await page.locator('.modal-actions button').allTextContents(), ['Close']);
  await page.locator('.modal-overlay').click({ position: { x: 5, y: 5 } });
  await page.getByRole('button', { name: 'Close' }).click();
  assert.deepEqual(await events(), [{ name: 'close' }, { name: 'close' }]);
  await close();
});

test('pick_project_file: one project file, or null when cancelled', async () => {
  const { page, fake, close } = await env.open();
  await fake.queueDialog('/home/me/a.pelvor', null, ['/x.pelvor', '/y.pelvor']);
  const picks = await page.evaluate(async () => [
    await window.component.pick_project_file(),
    await window.component.pick_project_file(),
    await window.component.pick_project_file(),
  ]);
  assert.deepEqual(picks, ['/home/me/a.pelvor', null, null]);
  assert.deepEqual((await fake.dialogs())[0], {
    kind: 'open',
    options: { multiple: false, filters: [{ name: 'Pelvor project', extensions: ['pelvor'] }] },
  });
  await close();
});
