// A review saved and opened again in the real window after one of its photos was deleted: the
// photo that is not on this computer shows a note in place of its picture and is never offered
// for the trash, nor kept in place of one that is here, and a move that cannot take a photo says
// so where the user acted and shows that photo as not here from then on.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  By,
  LONG,
  cardOf,
  click,
  count,
  exportProject,
  find,
  gone,
  makePhotoFolder,
  openDuplicates,
  openProjectFromHome,
  programSession,
  reviewNames,
  scanFolders,
  screenshots,
  textOf,
  waitForResults,
} from './program.mjs';

const session = programSession();

// The project opened again from the home screen, its missing photos said, on the Duplicates tab.
async function reopen(driver, project, warning = '1 photo is not on this computer. Its findings are shown; there is no file to act on.') {
  await click(driver, await driver.findElement(By.css('main.results .summary .btn-ghost')));
  await openProjectFromHome(driver, project);
  await click(driver, await driver.findElement(By.css('[aria-label="Open a project"] .modal-actions .btn-primary')));
  await find(driver, '[aria-label="Open a project"] .modal-warn');
  assert.equal(await textOf(driver, '[aria-label="Open a project"] .modal-warn'), warning);
  await click(driver, await driver.findElement(By.css('[aria-label="Open a project"] .modal-actions .btn-primary')));
  await waitForResults(driver);
  await openDuplicates(driver);
}

test('a reopened project: the missing photo is a note, never a trash target, and a refused move says why', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const folder = makePhotoFolder(session.home, 'review');
  await scanFolders(driver, [folder]);
  const project = await exportProject(driver, join(session.home, 'review'));

  // The oldest beach copy (the scan's keeper of its group) and the larger harbour photo (the other
  // one of its pair) are deleted, and the project opened again from the home screen with every
  // other photo where it was.
  rmSync(join(folder, 'beach copy 2.jpg'));
  rmSync(join(folder, 'harbour.jpg'));
  await reopen(driver, project, '2 photos are not on this computer. Their findings are shown; there are no files to act on.');

  // The deleted copy: a note, no picture drawn from its path; its group moves only the photo that
  // is here besides the one kept.
  const card = await cardOf(driver, 'beach copy 2.jpg');
  assert.ok(card, 'no group holds the deleted copy');
  await driver.executeScript(`arguments[0].scrollIntoView({ block: 'center' });`, card);
  const missing = await card.findElement(By.css('.photo-missing'));
  assert.equal(await missing.findElement(By.css('.photo-missing-note')).getText(), 'Not on this computer');
  assert.equal(await driver.executeScript(`return arguments[0].closest('.photo-card').querySelector('.name').textContent;`, missing), 'beach copy 2.jpg');
  assert.equal(await driver.executeScript(`return arguments[0].closest('.photo-card').classList.contains('keep');`, missing), false);
  const trash = await card.findElement(By.css('.group-foot .btn-danger'));
  assert.equal(await trash.getText(), 'Move 1 photo to the trash');
  // Each keeper says why it was kept: the beach copy kept is the older of the two still here; the
  // small harbour photo is kept for being the only one of its pair on this computer.
  const hint = (c) => c.findElement(By.css('.group-hint')).getText();
  assert.equal(await hint(card), 'Kept because it is the oldest file. Click another photo to keep it instead.');
  assert.equal(
    await hint(await cardOf(driver, 'harbour.jpg')),
    'Kept because it is the only one on this computer. Click another photo to keep it instead.',
  );
  await screenshots(driver, 'reopen-missing');

  // The photo offered has gone from the disk since: nothing moves, and the toast says which photo
  // stayed and why, in view, until it is closed.
  const offered = await driver.executeScript(
    `return [...arguments[0].querySelectorAll('.photo-card:not(.keep) .name')].map((e) => e.textContent)
       .filter((n) => n !== 'beach copy 2.jpg');`,
    card,
  );
  assert.equal(offered.length, 1);
  rmSync(join(folder, offered[0]));
  await click(driver, trash);
  await find(driver, '.modal-wide .review-grid');
  assert.deepEqual(await reviewNames(driver), offered);
  await click(driver, await driver.findElement(By.css('.modal-actions .btn-danger')));
  const note = await find(driver, '.toast[role=alert]');
  assert.equal(
    await textOf(driver, '.toast .toast-body'),
    `1 photo was not moved:${offered[0]}: no longer there`,
  );
  const inView = await driver.executeScript(
    `const r = arguments[0].getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight && r.width > 0;`,
    note,
  );
  assert.ok(inView, 'the toast is out of view');
  assert.equal(await count(driver, '.results > .error'), 0);
  // The photo that was no longer there is shown so, as the one the project did not find, and the
  // group has nothing left to offer.
  const shownMissing = () =>
    driver.executeScript(
      `return [...document.querySelectorAll('.photo-card')].filter((c) => c.querySelector('.photo-missing'))
         .map((c) => c.querySelector('.name').textContent).sort();`,
    );
  const missingNow = ['beach copy 2.jpg', 'harbour.jpg', offered[0]].sort();
  await driver.wait(async () => (await shownMissing()).length === 3, LONG, 'the photo no longer there is not shown missing');
  assert.deepEqual(await shownMissing(), missingNow);
  const after = await cardOf(driver, offered[0]);
  assert.equal(await after.findElement(By.css('.group-foot .btn-danger')).isEnabled(), false);
  await screenshots(driver, 'reopen-refused');
  assert.equal(await count(driver, '.toast[role=alert]'), 1);
  await click(driver, await note.findElement(By.css('.toast-close')));
  await gone(driver, '.toast', 'the toast stayed');
  assert.deepEqual(await shownMissing(), missingNow);
  // Nothing went to the trash.
  const trashFolder = join(session.home, 'data', 'app.pelvor.desktop', 'trash');
  assert.deepEqual(existsSync(trashFolder) ? readdirSync(trashFolder) : [], []);
});

test('a kept photo deleted on disk and the project reopened: the group keeps a photo that is here', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const folder = makePhotoFolder(join(session.home, 'second'), 'review');
  await click(driver, await driver.findElement(By.css('main.results .summary .btn-ghost')));
  await scanFolders(driver, [folder]);
  await openDuplicates(driver);
  // The newest beach copy is chosen in place of the suggested oldest one, then deleted from the disk.
  const keptIn = async (name) =>
    driver.executeScript(`return arguments[0].querySelector('.photo-card.keep .name').textContent;`, await cardOf(driver, name));
  assert.equal(await keptIn('beach.jpg'), 'beach copy 2.jpg');
  const beach = await driver.executeScript(
    `return [...arguments[0].querySelectorAll('.photo-card')].find((c) => c.querySelector('.name').textContent === 'beach.jpg');`,
    await cardOf(driver, 'beach.jpg'),
  );
  await click(driver, beach);
  await driver.wait(async () => (await keptIn('beach.jpg')) === 'beach.jpg', LONG, 'the choice did not take');
  const project = await exportProject(driver, join(session.home, 'second'));
  rmSync(join(folder, 'beach.jpg'));
  await reopen(driver, project);

  // A photo that is here is kept, and the trash offers only the other copy that is here.
  assert.equal(await keptIn('beach.jpg'), 'beach copy 2.jpg');
  const trash = await (await cardOf(driver, 'beach.jpg')).findElement(By.css('.group-foot .btn-danger'));
  assert.equal(await trash.getText(), 'Move 1 photo to the trash');
  await click(driver, trash);
  await find(driver, '.modal-wide .review-grid');
  assert.deepEqual(await reviewNames(driver), ['beach copy.jpg']);
  await click(driver, await driver.findElement(By.css('.modal-actions .btn-ghost')));
  await gone(driver, '.modal-wide', 'the confirmation stayed');
});
