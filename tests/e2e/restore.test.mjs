// A project that carries its photos, opened in the real window where they cannot all be written:
// the dialog counts those that were not, and a disk too small for them says that none was.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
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

test('an original whose place is taken is counted as not written, and the others are restored', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const folder = makePhotoFolder(session.home, 'review');
  await scanFolders(driver, [folder]);
  project = await exportProject(driver, join(session.home, 'trip'), 'originals');

  // A folder stands where one photo would go.
  const restore = join(session.home, 'restored');
  mkdirSync(join(restore, 'lone.jpg'), { recursive: true });
  await openInto(driver, restore);
  await find(driver, `${DIALOG} .modal-warn`);
  assert.deepEqual(await texts(driver, `${DIALOG} .modal-warn`), ['1 photo in this file could not be written to disk.']);
  const written = (await texts(driver, `${DIALOG} p`)).find((t) => t.endsWith('photos written to disk.'));
  assert.equal(written, `${readdirSync(folder).length - 1} photos written to disk.`);
  await screenshots(driver, 'i53-restore-not-written');
  await click(driver, await driver.findElement(By.css(`${DIALOG} .modal-actions .btn-primary`)));
  await waitForResults(driver);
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
