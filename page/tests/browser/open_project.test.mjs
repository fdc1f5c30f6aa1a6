// Open project on its own in Chromium against the fake host: the peek and its late answers, the
// password and folder fields, the import's arguments, its error lines and the result view, and
// the picker of project files.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { dialogEnv } from './dialogs.mjs';
import { idle } from './harness.mjs';

const env = dialogEnv();
const mount = (name, arg, answers) => env.mount(name, arg, { answers });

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
  written_beside: [],
  same_name: [],
  not_restored: [],
  encrypted: false,
  ...fields,
});
const focusedLabel = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? null);
// The import answered with `summary`: the lines of the result view, once it shows.
async function resultLines(page, fake, summary) {
  await fake.settle('import_project', { ok: summary });
  await page.getByText('“Holiday” — 12 photos.').waitFor();
  return page.locator('.modal p').allTextContents();
}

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
  assert.equal(await page.locator('.project-field-label').textContent(), 'Where are the photos?');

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

  assert.deepEqual(await resultLines(page, fake, imported({ relocated: 1, missing: 3, kept_existing: 0 })), [
    'Holiday.pelvor',
    '“Holiday” — 12 photos.',
    '1 photo was found under a different name.',
    '3 photos are not on this computer. Their findings are shown; there are no files to act on.',
  ]);
  assert.equal(await page.locator('.modal-warn').textContent(), '3 photos are not on this computer. Their findings are shown; there are no files to act on.');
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

// 97 entries of which 4 are files that gave no picture where they were scanned (an empty file,
// random bytes, text named .png, a cut JPEG): the photos are counted as the review counts them.
test('Open: files that gave no picture are no photos, whether written, found elsewhere or missing', async () => {
  const unreadable = (fields) => ({ files: 4, relocated: 0, missing: 0, restored: 0, ...fields });
  const cases = [
    {
      summary: imported({ photos: 97, resolved: 0, missing: 97, unreadable: unreadable({ missing: 4 }) }),
      lines: [
        '“Holiday” — 93 photos and 4 files that could not be read.',
        '93 photos are not on this computer. Their findings are shown; there are no files to act on.',
      ],
    },
    {
      summary: imported({ photos: 97, resolved: 97, restored: 96, relocated: 1, unreadable: unreadable({ restored: 3, relocated: 1 }) }),
      lines: ['“Holiday” — 93 photos and 4 files that could not be read.', '93 photos and 3 files that could not be read written to disk.'],
    },
    {
      summary: imported({ photos: 5, resolved: 5, restored: 5, unreadable: unreadable({ files: 1, restored: 1 }) }),
      lines: ['“Holiday” — 4 photos and 1 file that could not be read.', '4 photos and 1 file that could not be read written to disk.'],
    },
    // Among the photos written beside what had their names, and those not written at all.
    {
      summary: imported({
        photos: 6,
        resolved: 6,
        restored: 3,
        written_beside: [
          { existing: '/r/a.jpg', written: '/r/a (2).jpg' },
          { existing: '/r/notes.png', written: '/r/notes (2).png' },
        ],
        not_restored: [
          { path: 'x/b.jpg', reason: 'could not create its folder: Not a directory (os error 20)', kind: 'folder_blocked' },
          { path: 'x/empty.jpg', reason: 'could not create its folder: Not a directory (os error 20)', kind: 'folder_blocked' },
          { path: 'x/cut.jpg', reason: 'could not create its folder: Not a directory (os error 20)', kind: 'folder_blocked' },
        ],
        unreadable: unreadable({ files: 3, restored: 1, written_beside: 1, not_restored: 2 }),
      }),
      lines: [
        '“Holiday” — 3 photos and 3 files that could not be read.',
        '2 photos and 1 file that could not be read written to disk.',
        '1 photo and 1 file that could not be read were written under new names, because something else already had their names. What was there was left untouched:',
        '1 photo and 2 files that could not be read in this file could not be written to disk.',
      ],
    },
  ];
  for (const { summary, lines } of cases) {
    const { page, errors, close } = await mount('openProject', '/home/me/Holiday.pelvor', {
      peek_project: peek({ has_originals: true }),
      import_project: { ok: summary },
    });
    await page.locator('.modal-actions .btn-primary:not([disabled])').click();
    await page.getByText(lines[0]).waitFor();
    assert.deepEqual((await page.locator('.modal p').allTextContents()).slice(1), lines, JSON.stringify(summary));
    assert.deepEqual(errors, []);
    await close();
  }
});

test('Open: an encrypted file, a wrong password, then the right one', async () => {
  const { page, fake, close } = await mount('openProject', 'C:\\Users\\me\\Trip.pelvor', {
    peek_project: peek({ encrypted: true, has_originals: true }),
    import_project: [{ error: 'wrong password, or the file has been altered' }, { hold: true }],
  });
  await page.getByText('The photos themselves are in this file.').waitFor();
  assert.equal(await page.locator('.modal-sub').textContent(), 'Trip.pelvor');
  assert.equal(await focusedLabel(page), 'Password');
  assert.deepEqual(await page.locator('.project-field-label').allTextContents(), ['Password', 'Where should the photos be written?']);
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
  // The field has the keyboard again, its text selected: typing replaces it.
  assert.equal(await focusedLabel(page), 'Password');
  assert.deepEqual(await field.evaluate((e) => [e.selectionStart, e.selectionEnd]), [0, 5]);
  await field.fill('right');
  await open.click();
  // The line goes as soon as Open is pressed again.
  await page.getByRole('button', { name: 'Opening…' }).waitFor();
  assert.equal(await page.locator('.error').count(), 0);
  assert.deepEqual((await fake.calls()).filter((c) => c.cmd === 'import_project').map((c) => c.args), [
    { path: 'C:\\Users\\me\\Trip.pelvor', password: 'wrong', searchRoot: null, restoreRoot: null },
    { path: 'C:\\Users\\me\\Trip.pelvor', password: 'right', searchRoot: null, restoreRoot: null },
  ]);
  // Any other failure has a line of its own.
  await fake.settle('import_project', { error: 'could not create /home/me/Restored: Read-only file system (os error 30)' });
  await page.locator('.error', { hasText: 'This project could not be opened.' }).waitFor();
  assert.equal(await page.locator('.error').count(), 1);
  await close();
});

test('Open: originals that could not be written are told, and a full disk says that none was', async () => {
  const { page, fake, close } = await mount('openProject', '/home/me/Trip.pelvor', {
    peek_project: peek({ has_originals: true }),
    import_project: [
      // A path in the text says nothing: only its start names the failure.
      { error: 'not enough space to write the photos into /home/me/password/Trip: No space left on device (os error 28)' },
      { hold: true },
    ],
  });
  const open = page.getByRole('button', { name: 'Open', exact: true });
  await page.getByText('The photos themselves are in this file.').waitFor();
  await open.click();
  await page
    .locator('.error', {
      hasText: 'There is not enough space on the disk for the photos in this file, so none of them was written. Free some space, or choose another folder.',
    })
    .waitFor();
  assert.equal(await page.locator('.error').count(), 1);

  await open.click();
  await page.getByRole('button', { name: 'Opening…' }).waitFor();
  const reason = 'could not create its folder: Permission denied (os error 13)';
  const summary = imported({
    restored: 9,
    missing: 1,
    not_restored: [
      { path: 'sub/a.jpg', reason, kind: 'denied' },
      { path: 'sub/b.jpg', reason, kind: 'denied' },
      { path: 'sub/c.jpg', reason, kind: 'denied' },
    ],
  });
  assert.deepEqual(await resultLines(page, fake, summary), [
    'Trip.pelvor',
    '“Holiday” — 12 photos.',
    '9 photos written to disk.',
    '3 photos in this file could not be written to disk.',
    '1 photo is not on this computer. Its findings are shown; there is no file to act on.',
  ]);
  assert.deepEqual(await page.locator('.modal-warn').allTextContents(), [
    '3 photos in this file could not be written to disk.',
    '1 photo is not on this computer. Its findings are shown; there is no file to act on.',
  ]);
  await close();
});

test('Open: the result names what stood at each photo\'s name, the photos of one name, where each went, and why others were not written', async () => {
  const { page, fake, events, close } = await mount('openProject', '/home/me/Trip.pelvor', {
    peek_project: peek({ has_originals: true }),
    import_project: { hold: true },
  });
  await page.getByText('The photos themselves are in this file.').waitFor();
  await page.getByRole('button', { name: 'Open', exact: true }).click();
  const far = '/home/me/Pictures/From the trip to the mountains/camera/IMG_0005.jpg';
  const summary = imported({
    restored: 11,
    written_beside: [
      { existing: far, written: '/home/me/Pictures/From the trip to the mountains/camera/IMG_0005 (2).jpg' },
      { existing: '/home/me/Restored/notes.txt', written: '/home/me/Restored/notes (2).txt' },
    ],
    same_name: [{ existing: '/home/me/Restored/x.jpg', written: '/home/me/Restored/x (2).jpg' }],
    not_restored: [
      { path: 'sub/a.jpg', reason: 'could not create its folder: Permission denied (os error 13)', kind: 'denied' },
      { path: 'sub/b.jpg', reason: 'could not put it in place: Too many links (os error 31)', kind: null },
      { path: 'c.jpg', reason: 'the file at its place held its bytes, then changed before it was taken', kind: 'changed' },
      { path: 'd.jpg', reason: 'its file here already stands for another photo of this project', kind: 'taken' },
      { path: 'what?.jpg', reason: 'could not put it in place: Operation not permitted (os error 1)', kind: 'name_refused' },
    ],
  });
  assert.deepEqual(await resultLines(page, fake, summary), [
    'Trip.pelvor',
    '“Holiday” — 12 photos.',
    '11 photos written to disk.',
    '2 photos were written under new names, because something else already had their names. What was there was left untouched:',
    '1 photo has the same name as another photo of this project, so it was written under a new name:',
    '5 photos in this file could not be written to disk.',
  ]);
  // Each list under its line: each path on its own line, cut in the middle and whole in its
  // title, and what became of it below; a reason the page knows in the user's words, any other
  // as an error of the system, whose words are the title.
  const lists = page.locator('.project-files');
  assert.equal(await lists.count(), 3);
  const paths = (n) => lists.nth(n).locator('li > .mono').allTextContents();
  const told = (n) => lists.nth(n).locator('li > :not(.mono)').allTextContents();
  assert.deepEqual(await paths(0), ['/home/me/Pictures/From…ins/camera/IMG_0005.jpg', '/home/me/Restored/notes.txt']);
  assert.equal(await lists.nth(0).locator('li > .mono').first().getAttribute('title'), far);
  assert.deepEqual(await told(0), ['Photo written as IMG_0005 (2).jpg', 'Photo written as notes (2).txt']);
  assert.deepEqual(await paths(1), ['/home/me/Restored/x.jpg']);
  assert.deepEqual(await told(1), ['Photo written as x (2).jpg']);
  assert.deepEqual(await paths(2), ['sub/a.jpg', 'sub/b.jpg', 'c.jpg', 'd.jpg', 'what?.jpg']);
  assert.deepEqual(await told(2), [
    'Pelvor is not allowed to write there',
    'The system reported an error while writing it',
    'The file already at its place changed while the project was being opened, and was left as it is',
    'The file at its place already stands for another photo of this project',
    "Its name, or its folder's name, is not allowed on this disk",
  ]);
  assert.equal(await lists.nth(2).locator('li > :not(.mono)').nth(1).getAttribute('title'), 'could not put it in place: Too many links (os error 31)');
  // In another language the page's own words change, and so does the line of a system's error.
  await page.evaluate(() => window.component.language('de'));
  await page.locator('.project-files li', { hasText: 'Pelvor darf dort nicht schreiben' }).waitFor();
  assert.deepEqual(await told(0), ['Foto als IMG_0005 (2).jpg gespeichert', 'Foto als notes (2).txt gespeichert']);
  assert.deepEqual((await told(2)).slice(0, 2), ['Pelvor darf dort nicht schreiben', 'Beim Schreiben hat das System einen Fehler gemeldet']);
  await page.getByRole('button', { name: 'Schließen' }).click();
  assert.deepEqual(await events(), [{ name: 'imported', value: summary }]);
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
  await page.getByText('Findings only — the photos are not in this file.').waitFor();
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

// Each failure as the native side words it, and the line the dialog says for it; the native words
// are only its hover text.
const FAILURES = [
  ['this project was made by a newer Pelvor (format 2, this build reads up to 1)', 'This project was made by a newer version of Pelvor. Update Pelvor to open it.'],
  ['could not open the file: Permission denied (os error 13)', 'Pelvor is not allowed to read this file: your user account has no permission to read it. Whoever owns the file can give you that permission.'],
  ['could not read the file: Input/output error (os error 5)', 'This file could not be read.'],
  ['the project header is malformed: truncated before the header ends', 'This project file is damaged and cannot be opened.'],
  ['the file is damaged and cannot be trusted', 'This project file is damaged and cannot be opened.'],
  ['not a Pelvor project file', 'This is not a Pelvor project file.'],
];

test('Open: a file that cannot be looked into says why: a newer version, no right to read it, unreadable, damaged', async () => {
  const { page, fake, close } = await mount('openProject', '/tmp/0.pelvor', { peek_project: { hold: true } });
  for (const [i, [native, line]] of FAILURES.entries()) {
    if (i > 0) await page.evaluate((n) => window.component.openProject(`/tmp/${n}.pelvor`), i);
    await page.locator('.modal-sub', { hasText: `${i}.pelvor` }).waitFor();
    await fake.settle('peek_project', { error: native });
    const error = page.locator('.error');
    await error.waitFor();
    assert.equal(await error.textContent(), line, native);
    assert.equal(await error.getAttribute('title'), native);
    assert.deepEqual(await page.locator('.modal-actions button').allTextContents(), ['Close']);
  }
  await close();
});

test('Open: an import that fails says why, in the form, which stays as it was', async () => {
  const { page, close } = await mount('openProject', '/home/me/Trip.pelvor', {
    peek_project: peek(),
    import_project: FAILURES.map(([native]) => ({ error: native })),
  });
  const open = page.getByRole('button', { name: 'Open', exact: true });
  await page.getByText('Findings only — the photos are not in this file.').waitFor();
  for (const [native, line] of FAILURES) {
    await open.click();
    await page.locator('.error', { hasText: line }).waitFor();
    assert.equal(await page.locator('.error').count(), 1, native);
    assert.equal(await open.isDisabled(), false);
  }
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
