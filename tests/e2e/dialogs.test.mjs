// The dialogs in the real window against the real native side: a review exported with a password
// through Send, opened again from the command line on a clean start (wrong password, then the
// right one) with the same groups; Settings with the real cache, its clearing, and a language
// and theme that hold across a restart. With PELVOR_E2E_SHOTS set, every dialog is drawn in
// both themes at the window's two sizes.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { test } from 'node:test';

import {
  By,
  LONG,
  click,
  closeProgram,
  count,
  dialog,
  dialogsShown,
  driverSession,
  gone,
  makePhotoFolder,
  openProgram,
  queueDialogAnswers,
  request,
  scanFolders,
  screenshots,
  storedOnDisk,
  textOf,
  texts,
  until,
  waitForResults,
} from './program.mjs';

const session = driverSession();
const { home } = session;

const PASSWORD = 'correct horse battery';
const byText = (css, text) => By.xpath(`//*[contains(concat(' ', @class, ' '), ' ${css} ')][contains(., ${JSON.stringify(text)})]`);
const dialogGone = (driver, name) => gone(driver, `[role=dialog][aria-label=${JSON.stringify(name)}]`);

// The groups of the current scan at the default threshold, each as its sorted photo names.
async function groupsByName(driver) {
  const result = (await request(driver, { op: 'invoke', cmd: 'regroup', args: { threshold: 28, days: null, withPhotos: true } })).ok;
  return result.groups.map((g) => g.indices.map((i) => result.photos[i].name).sort().join(' + ')).sort();
}

// Types into an input the way a user does, replacing what it held.
async function type(driver, css, text) {
  const input = await driver.findElement(By.css(css));
  await driver.executeScript('arguments[0].focus(); arguments[0].select();', input);
  await input.sendKeys(text);
}

// Chooses a language in Settings' list. A click on an option goes through the toolkit's pop-up
// menu, which a busy machine may not show in time; the choice is what matters here.
const chooseLanguage = (driver, code) =>
  driver.executeScript(
    `const list = document.querySelector('.set-select');
     list.value = arguments[0];
     list.dispatchEvent(new Event('change', { bubbles: true }));`,
    code,
  );

async function closeGuide(driver) {
  await (await dialog(driver, 'How Pelvor works')).findElement(By.css('.btn-primary')).click();
  await dialogGone(driver, 'How Pelvor works');
}

let projectFile;
let folder;
let groupsBefore;

test('Send, then Export with a password, writes a project file', { timeout: 600000 }, async () => {
  const driver = await openProgram(session.info);
  try {
    await closeGuide(driver);
    folder = makePhotoFolder(home, 'review');
    await scanFolders(driver, [folder]);
    groupsBefore = await groupsByName(driver);
    assert.ok(groupsBefore.length >= 2, JSON.stringify(groupsBefore));

    await click(driver, await driver.findElement(byText('trash-link', 'Send')));
    const send = await dialog(driver, 'Send');
    await send.findElement(byText('project-mode', 'To a .pelvor file')).click();
    const exporting = await dialog(driver, 'Export this project');
    await driver.wait(async () => /^10 photos · about /.test((await textOf(driver, '.modal .modal-hint')) ?? ''), LONG, 'no estimate');

    await exporting.findElement(By.css('.project-check input')).click();
    await type(driver, 'input[aria-label="Password"]', PASSWORD);
    await type(driver, 'input[aria-label="Password again"]', PASSWORD);
    mkdirSync(join(home, 'out'), { recursive: true });
    await queueDialogAnswers(driver, [join(home, 'out', 'holiday')]);
    await exporting.findElement(byText('btn-primary', 'Export')).click();
    await driver.wait(until.elementLocated(byText('modal', 'Exported')), LONG, 'the export did not finish');
    assert.match(await textOf(driver, '.modal .modal-sub'), /^10 photos, [\d.]+ kB\.$/);
    assert.equal(await textOf(driver, '.modal .modal-hint'), 'The file is encrypted. It opens only with the password you chose.');
    assert.deepEqual((await dialogsShown(driver)).at(-1), {
      kind: 'save',
      options: { defaultPath: 'review.pelvor', filters: [{ name: 'Pelvor project', extensions: ['pelvor'] }] },
    });
    projectFile = join(home, 'out', 'holiday.pelvor');
    assert.ok(statSync(projectFile).size > 0);
    await (await dialog(driver, 'Export this project')).findElement(By.css('.btn-primary')).click();
    await dialogGone(driver, 'Export this project');
  } finally {
    await closeProgram(driver);
  }
});

// An editor installed for the user as the desktop installs applications: a desktop entry in the
// user's application folder whose program notes the files it was given, one launch per line.
function installEditor() {
  const program = join(home, 'editor.sh');
  const handed = join(home, 'handed.txt');
  writeFileSync(program, `#!/bin/sh\nprintf '%s\\t' "$@" >> '${handed}'\necho >> '${handed}'\n`);
  chmodSync(program, 0o755);
  mkdirSync(join(home, 'data', 'applications'), { recursive: true });
  writeFileSync(
    join(home, 'data', 'applications', 'org.example.PelvorEditor.desktop'),
    `[Desktop Entry]\nType=Application\nName=Pelvor Test Editor\nMimeType=image/jpeg;image/png;\nExec=${program} %F\n`,
  );
  const launches = () => (existsSync(handed) ? readFileSync(handed, 'utf8').split('\n').filter(Boolean).map((l) => l.split('\t').filter(Boolean)) : []);
  return { program, launches };
}

test('Send to an editor: the application chosen in the chooser gets the kept photos, is remembered, and forgotten once it fails', { timeout: 600000 }, async () => {
  const editor = installEditor();
  const driver = await openProgram(session.info);
  try {
    if (await count(driver, '[role=dialog][aria-label="How Pelvor works"]')) await closeGuide(driver);
    await scanFolders(driver, [folder]);
    const sendToEditor = async () => {
      await click(driver, await driver.findElement(byText('trash-link', 'Send')));
      const send = await dialog(driver, 'Send');
      const note = await textOf(driver, '[aria-label="Send"] .project-mode .project-mode-note');
      await send.findElement(byText('project-mode', 'To an editor')).click();
      await dialogGone(driver, 'Send');
      return Number(/(\d+) photos/.exec(note)[1]);
    };

    await queueDialogAnswers(driver, ['org.example.PelvorEditor.desktop']);
    const kept = await sendToEditor();
    await driver.wait(async () => editor.launches().length === 1, LONG, 'the editor did not start');
    assert.deepEqual((await dialogsShown(driver)).at(-1), { kind: 'app', options: { title: 'Choose an application' } });
    const [first] = editor.launches();
    assert.equal(first.length, kept);
    assert.ok(first.every((p) => p.startsWith(folder + '/') && existsSync(p)), JSON.stringify(first));
    assert.equal(await driver.executeScript(`return localStorage.getItem('pelvor-share-app')`), 'org.example.PelvorEditor.desktop');

    // Remembered: the next hand-off asks nothing.
    const asked = (await dialogsShown(driver)).length;
    await sendToEditor();
    await driver.wait(async () => editor.launches().length === 2, LONG, 'the remembered editor did not start');
    assert.deepEqual(editor.launches()[1], first);
    assert.equal((await dialogsShown(driver)).length, asked);

    // An editor that is gone fails, says so and is forgotten; the next hand-off asks again.
    rmSync(editor.program);
    await sendToEditor();
    await driver.wait(until.elementLocated(byText('error', 'Those photos could not be opened with that application.')), LONG, 'no error line');
    assert.equal(await driver.executeScript(`return localStorage.getItem('pelvor-share-app')`), null);
    await sendToEditor();
    await driver.wait(async () => (await dialogsShown(driver)).length === asked + 1, LONG, 'the chooser was not asked again');
    assert.equal(editor.launches().length, 2);
  } finally {
    await closeProgram(driver);
  }
});

// Files that only look like photos beside real ones: none is counted in the Overview, offered by
// Send or handed to the editor, and the results name them.
test('files a scan could not read are counted nowhere and handed to no editor', { timeout: 600000 }, async () => {
  const editor = installEditor();
  const launched = editor.launches().length;
  const damaged = makePhotoFolder(join(home, 'with damaged'), 'review');
  const whole = readFileSync(join(damaged, 'beach.jpg'));
  const bad = ['empty.jpg', 'notes.png', 'truncated.jpg'];
  writeFileSync(join(damaged, 'empty.jpg'), '');
  writeFileSync(join(damaged, 'notes.png'), 'a shopping list, not a picture');
  writeFileSync(join(damaged, 'truncated.jpg'), whole.subarray(0, whole.length / 2));
  const driver = await openProgram(session.info);
  try {
    if (await count(driver, '[role=dialog][aria-label="How Pelvor works"]')) await closeGuide(driver);
    await scanFolders(driver, [damaged]);
    assert.deepEqual(await texts(driver, 'main.results > p.notice.unanalysed'), [
      '3 photos could not be read (damaged or too large) and are left out of the checks.',
    ]);

    await click(driver, await driver.findElement(By.xpath("//button[contains(@class, 'tab')][normalize-space()='Overview']")));
    await driver.wait(until.elementLocated(By.css('.stats .kpi-value')), LONG, 'no Overview');
    const [photos] = await texts(driver, '.kpi-value');
    assert.equal(photos, '10');
    const rows = await driver.executeScript(`return [...document.querySelectorAll('.stats .bars li')].map((li) => li.querySelector('.bar-label').textContent)`);
    assert.deepEqual(rows.filter((label) => label === 'PNG' || /^20\d\d$/.test(label)), ['2024'], JSON.stringify(rows));

    await click(driver, await driver.findElement(byText('trash-link', 'Send')));
    const send = await dialog(driver, 'Send');
    const note = await textOf(driver, '[aria-label="Send"] .project-mode .project-mode-note');
    const kept = Number(/(\d+) photos/.exec(note)[1]);
    await queueDialogAnswers(driver, ['org.example.PelvorEditor.desktop']);
    await send.findElement(byText('project-mode', 'To an editor')).click();
    await driver.wait(async () => editor.launches().length === launched + 1, LONG, 'the editor did not start');
    const handed = editor.launches().at(-1);
    assert.equal(handed.length, kept);
    assert.ok(handed.every((p) => p.startsWith(damaged + '/') && !bad.includes(basename(p))), JSON.stringify(handed));
  } finally {
    await closeProgram(driver);
  }
});

test('the file named on the command line of a clean start opens with its password and the same groups', { timeout: 600000 }, async () => {
  assert.ok(projectFile && existsSync(projectFile), 'no project from the test before');
  // Nothing of the first run is left: no scan cache, no previews, no stored preferences.
  for (const folder of [join(home, 'data', 'app.pelvor.desktop'), join(home, 'cache', 'app.pelvor.desktop')])
    rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  const driver = await openProgram(session.info, [projectFile]);
  try {
    const opening = await dialog(driver, 'Open a project');
    await driver.wait(until.elementLocated(byText('modal', 'Findings only — the photos are not in this file.')), LONG);
    assert.equal(await textOf(driver, '[aria-label="Open a project"] .modal-sub'), 'holiday.pelvor');
    const open = await opening.findElement(byText('btn-primary', 'Open'));
    assert.equal(await open.isEnabled(), false, 'Open waits for a password');

    await type(driver, 'input[aria-label="Password"]', 'not it');
    await open.click();
    await driver.wait(
      until.elementLocated(byText('error', 'Wrong password, or the file has been altered. There is no way to tell which.')),
      LONG,
      'no wrong-password line',
    );

    // No folder is chosen: the photos are where they were when the project was saved.
    await type(driver, 'input[aria-label="Password"]', PASSWORD);
    assert.equal(await textOf(driver, '.project-field .btn-quiet'), 'Choose a folder…');
    await open.click();
    await driver.wait(until.elementLocated(byText('modal', '“review” — 10 photos.')), LONG, 'the import did not finish');
    assert.deepEqual(await texts(driver, '[aria-label="Open a project"] p:not(.modal-sub)'), ['“review” — 10 photos.'], 'every photo found in its place');
    assert.deepEqual(await texts(driver, '[aria-label="Open a project"] .modal-warn'), [], 'no photo missing');
    await (await dialog(driver, 'Open a project')).findElement(By.css('.btn-primary')).click();

    await waitForResults(driver);
    await closeGuide(driver);
    // The project carries what grouping reads, the turned-picture hashes among them: every group
    // forms again, the turned pair too.
    const expected = groupsBefore;
    assert.ok(expected.some((g) => g.includes('turned')));
    assert.deepEqual(await groupsByName(driver), expected);
    await driver.findElement(byText('tab', 'Duplicates')).click();
    await driver.wait(async () => (await count(driver, '.group-card')) === expected.length, LONG, 'other groups shown');
    const shown = await driver.executeScript(`return [...document.querySelectorAll('.group-card')].map((c) =>
      [...c.querySelectorAll('.photo-card .name')].map((n) => n.textContent).sort().join(' + ')).sort();`);
    assert.deepEqual(shown, expected);
  } finally {
    await closeProgram(driver);
  }
});

test('Settings: the cache size, clearing it, Deutsch and dark kept after a restart', { timeout: 600000 }, async () => {
  const driver = await openProgram(session.info);
  try {
    if (await count(driver, '[role=dialog][aria-label="How Pelvor works"]')) await closeGuide(driver);
    await scanFolders(driver, [folder]);
    const usage = (await request(driver, { op: 'invoke', cmd: 'cache_usage', args: {} })).ok;
    const files = usage.previews_files + usage.scans_files;
    assert.ok(files > 10, JSON.stringify(usage));

    await driver.findElement(By.css('.topbar .theme-btn')).click();
    await dialog(driver, 'Settings');
    await driver.wait(async () => (await textOf(driver, '.set-figure .set-sub')) === `${files} files`, LONG, 'no cache figure');
    await chooseLanguage(driver, 'de');
    await dialog(driver, 'Einstellungen');
    await (await dialog(driver, 'Einstellungen')).findElement(byText('chip', 'Dunkel')).click();
    assert.deepEqual(
      await driver.executeScript(`return [document.documentElement.lang, document.documentElement.dataset.theme,
        localStorage.getItem('pelvor-lang'), localStorage.getItem('pelvor-theme')];`),
      ['de', 'dark', 'de', 'dark'],
    );
    // Clearing under the results closes the dialog and goes home.
    await (await dialog(driver, 'Einstellungen')).findElement(By.css('.set-figure .btn-ghost')).click();
    await driver.wait(until.elementLocated(By.css('main.home')), LONG, 'not home after clearing');
    assert.deepEqual((await request(driver, { op: 'invoke', cmd: 'cache_usage', args: {} })).ok, {
      previews_bytes: 0,
      previews_files: 0,
      scans_bytes: 0,
      scans_files: 0,
    });
    await storedOnDisk(driver, home, { 'pelvor-lang': 'de', 'pelvor-theme': 'dark' });
  } finally {
    await closeProgram(driver);
  }

  const again = await openProgram(session.info);
  try {
    assert.deepEqual(await again.executeScript('return [document.documentElement.lang, document.documentElement.dataset.theme]'), [
      'de',
      'dark',
    ]);
    await again.findElement(By.css('.topbar .theme-btn')).click();
    await dialog(again, 'Einstellungen');
    assert.equal(await again.findElement(By.css('.set-select')).getAttribute('value'), 'de');
    await again.wait(async () => (await textOf(again, '.set-figure .set-sub')) === '0 Dateien', LONG, 'no empty cache figure');
  } finally {
    await closeProgram(again);
  }
});

// The dialogs as the user sees them, in both themes at both sizes; only when screenshots are
// asked for (PELVOR_E2E_SHOTS).
test('every dialog drawn in both themes at both sizes', { timeout: 900000, skip: !process.env.PELVOR_E2E_SHOTS }, async () => {
  const driver = await openProgram(session.info);
  try {
    await driver.executeScript(`localStorage.setItem('pelvor-lang', 'en'); localStorage.setItem('pelvor-theme', 'auto');
      localStorage.removeItem('pelvor-review');`);
    await driver.navigate().refresh();
    await driver.wait(until.elementLocated(By.css('main.home')), LONG);
    const gear = () => driver.findElement(By.css('.topbar .theme-btn'));

    await gear().click();
    await (await dialog(driver, 'Settings')).findElement(byText('btn-quiet', 'How it works')).click();
    await dialog(driver, 'How Pelvor works');
    await screenshots(driver, 'guide');
    await closeGuide(driver);

    await gear().click();
    await dialog(driver, 'Settings');
    await driver.wait(async () => (await textOf(driver, '.set-block .mono')) !== null, LONG, 'no version');
    await screenshots(driver, 'settings');
    await chooseLanguage(driver, 'ja');
    await (await dialog(driver, '設定')).findElement(By.css('.modal-actions .btn-primary')).click();
    await dialogGone(driver, '設定');
    await screenshots(driver, 'home-ja');
    await gear().click();
    await dialog(driver, '設定');
    await chooseLanguage(driver, 'en');
    await (await dialog(driver, 'Settings')).findElement(By.css('.modal-actions .btn-primary')).click();
    await dialogGone(driver, 'Settings');

    await queueDialogAnswers(driver, [projectFile]);
    await driver.findElement(byText('btn-quiet', 'Open a .pelvor project')).click();
    const opening = await dialog(driver, 'Open a project');
    await driver.wait(until.elementLocated(byText('modal', 'Findings only')), LONG);
    await type(driver, 'input[aria-label="Password"]', 'secret');
    await screenshots(driver, 'open-project');
    await opening.findElement(byText('btn-quiet', 'Cancel')).click();
    await dialogGone(driver, 'Open a project');

    await scanFolders(driver, [folder]);
    await click(driver, await driver.findElement(byText('trash-link', 'Send')));
    await dialog(driver, 'Send');
    await screenshots(driver, 'send');
    await (await dialog(driver, 'Send')).findElement(byText('project-mode', 'To a .pelvor file')).click();
    const exporting = await dialog(driver, 'Export this project');
    await driver.wait(until.elementLocated(byText('modal-hint', 'photos · about')), LONG);
    await exporting.findElement(By.css('.project-check input')).click();
    await type(driver, 'input[aria-label="Password"]', 'secret');
    await type(driver, 'input[aria-label="Password again"]', 'secre');
    await screenshots(driver, 'export');
    await exporting.findElement(byText('btn-quiet', 'Cancel')).click();
    await dialogGone(driver, 'Export this project');

    // The first move to the trash asks for a review.
    await driver.findElement(byText('tab', 'Duplicates')).click();
    await click(driver, await driver.wait(until.elementLocated(By.css('.group-card .group-foot .btn-danger')), LONG));
    await click(driver, await driver.wait(until.elementLocated(By.css('.modal-wide .modal-actions .btn-danger')), LONG));
    await dialog(driver, 'Did Pelvor save you some time?');
    await screenshots(driver, 'review-prompt');
    await (await dialog(driver, 'Did Pelvor save you some time?')).findElement(byText('btn-ghost', 'Later')).click();
  } finally {
    await closeProgram(driver);
  }
});
