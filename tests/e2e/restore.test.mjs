// A project that carries its photos, opened in the real window into a folder where other things
// already have some of their names: those stay untouched, the photos go beside them, and the
// dialog names each; a disk too small for the photos says that none was written.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';

import {
  By,
  LONG,
  click,
  exportProject,
  find,
  gone,
  makePhotoFolder,
  openProjectFromHome,
  programSession,
  queueDialogAnswers,
  request,
  scanFolders,
  screenshots,
  texts,
  until,
  waitForResults,
} from './program.mjs';

const session = programSession();
const DIALOG = '[aria-label="Open a project"]';
let project;

// Back to the home screen, then the project opened with its photos written into `folder`; Open
// pressed.
async function openInto(driver, folder) {
  await click(driver, await driver.findElement(By.css('main.results .summary .btn-ghost')));
  await openProjectFromHome(driver, project);
  await driver.wait(until.elementLocated(By.xpath(`//*[@aria-label="Open a project"]//p[text()="The photos themselves are in this file."]`)), LONG, 'no peek');
  await queueDialogAnswers(driver, [folder]);
  await click(driver, await driver.findElement(By.css(`${DIALOG} .project-field .btn-quiet`)));
  await driver.wait(async () => (await texts(driver, `${DIALOG} .project-field .btn-quiet`))[0] === folder, LONG, 'the folder was not taken');
  await click(driver, await driver.findElement(By.css(`${DIALOG} .modal-actions .btn-primary`)));
}

test('what already has a photo\'s name stays untouched, the photo is written beside it, and the dialog names both', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const folder = makePhotoFolder(session.home, 'review');
  await scanFolders(driver, [folder]);
  project = await exportProject(driver, join(session.home, 'trip'), 'originals');

  // Another picture, a short text file and a folder, each at one photo's name, from long ago.
  const restore = join(session.home, 'restored');
  mkdirSync(join(restore, 'lone.jpg'), { recursive: true });
  writeFileSync(join(restore, 'forest.jpg'), 'a note, not a photo.\n');
  copyFileSync(join(folder, 'harbour.jpg'), join(restore, 'tower.jpg'));
  const strangers = ['forest.jpg', 'lone.jpg', 'tower.jpg'];
  const old = new Date('2020-01-01T00:00:00Z');
  for (const name of strangers) utimesSync(join(restore, name), old, old);
  const before = strangers.map((name) => [name, statSync(join(restore, name)).mtimeMs, statSync(join(restore, name)).isFile() ? readFileSync(join(restore, name)) : null]);

  await openInto(driver, restore);
  await find(driver, `${DIALOG} .project-files li`);
  const photos = readdirSync(folder).length;
  const lines = await texts(driver, `${DIALOG} p`);
  assert.ok(lines.includes(`${photos} photos written to disk.`), lines.join(' | '));
  assert.ok(lines.includes('3 photos were written under new names, because something else already had their names. What was there was left untouched:'), lines.join(' | '));
  assert.deepEqual(await texts(driver, `${DIALOG} .modal-warn`), []);
  const named = await texts(driver, `${DIALOG} .project-files li > .mono`);
  const told = await texts(driver, `${DIALOG} .project-files li > :not(.mono)`);
  assert.deepEqual(
    named.map((path, i) => `${path.replace(/^.*\//, '')}: ${told[i]}`).sort(),
    ['forest.jpg: Photo written as forest (2).jpg', 'lone.jpg: Photo written as lone (2).jpg', 'tower.jpg: Photo written as tower (2).jpg'],
  );
  await screenshots(driver, 'i61-open-dialog-named');

  // On disk: what was there is as it was, and each photo beside it holds its own bytes.
  for (const [name, mtime, bytes] of before) {
    assert.equal(statSync(join(restore, name)).mtimeMs, mtime, name);
    if (bytes !== null) assert.ok(readFileSync(join(restore, name)).equals(bytes), name);
    const beside = join(restore, name.replace('.jpg', ' (2).jpg'));
    assert.ok(readFileSync(beside).equals(readFileSync(join(folder, name))), beside);
  }
  assert.ok(statSync(join(restore, 'lone.jpg')).isDirectory());

  // The review that opens shows the photos themselves, and none of the things that were there.
  await click(driver, await driver.findElement(By.css(`${DIALOG} .modal-actions .btn-primary`)));
  await waitForResults(driver);
  const view = await request(driver, { op: 'invoke', cmd: 'regroup', args: { threshold: 28, days: null, withPhotos: true } });
  const paths = view.ok.photos.map((p) => p.path).sort();
  assert.equal(paths.length, photos);
  for (const name of strangers) {
    assert.ok(!paths.includes(join(restore, name)), name);
    assert.ok(paths.includes(join(restore, name.replace('.jpg', ' (2).jpg'))), name);
  }
});

// A file system of 1 MiB: the photos of the review do not fit. Mounting needs root; where it is
// refused the test says so and is skipped.
const small = mkdtempSync(join(session.home, 'small-'));
let mounted = false;
try {
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', small], { stdio: 'ignore' });
  mounted = true;
} catch {
  mounted = false;
}
after(() => {
  if (mounted) execFileSync('umount', ['-l', small], { stdio: 'ignore' });
  rmSync(small, { recursive: true, force: true });
});

test('a restore onto a full disk says that no photo was written', { timeout: 600000, skip: mounted ? false : 'a small file system cannot be mounted here' }, async () => {
  const driver = session.driver;
  assert.ok(project, 'no project from the test before');
  await openInto(driver, small);
  await find(driver, `${DIALOG} .error`);
  assert.deepEqual(await texts(driver, `${DIALOG} .error`), [
    'There is not enough space on the disk for the photos in this file, so none of them was written. Free some space, or choose another folder.',
  ]);
  // Nothing but the folders of the restore is left on the small disk.
  const left = (dir) => readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? left(join(dir, e.name)) : [join(dir, e.name)]));
  assert.deepEqual(left(small), []);
  await screenshots(driver, 'i53-restore-no-space');
  // The dialog can be left.
  await click(driver, await driver.findElement(By.css(`${DIALOG} .modal-actions .btn-quiet`)));
  await gone(driver, DIALOG);
});
