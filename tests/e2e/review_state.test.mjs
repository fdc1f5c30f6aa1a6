// The review's layers and choices in the real window against the real native side: a dialog over
// the Duplicates tab keeps the keys (Enter presses its focused button, "t" reaches nothing
// beneath), and a keep choice outlives a visit to the trash screen and a day ticked and unticked.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  By,
  Key,
  LONG,
  click,
  commandAnswered,
  count,
  find,
  gone,
  keepPhoto,
  keptWith,
  makePhotoFolder,
  openDuplicates,
  openExport,
  openTab,
  pressKeys,
  programSession,
  recordRequests,
  reviewNames,
  scanFolders,
  screenshots,
  texts,
  trashGroupOf,
  waitForResults,
} from './program.mjs';

const session = programSession();

const layers = (driver) => texts(driver, '[role=dialog] h2');

test('dialogs keep their keys, and a keep choice outlives the trash screen and the day selection', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const folder = makePhotoFolder(session.home, 'review');
  await scanFolders(driver, [folder]);
  await openDuplicates(driver);

  // The oldest beach copy is suggested; the newest one is kept instead.
  assert.equal(await keptWith(driver, 'beach.jpg'), 'beach copy 2.jpg');
  await keepPhoto(driver, 'beach.jpg');

  // Settings over the tab: Enter on its focused Close closes it and keeps nothing.
  await click(driver, await find(driver, '.topbar .theme-btn'));
  const close = await find(driver, '.modal.settings .modal-actions .btn-primary');
  await driver.executeScript('arguments[0].focus()', close);
  await screenshots(driver, 'settings-over-duplicates');
  await pressKeys(driver, [Key.ENTER]);
  await gone(driver, '.modal.settings', 'Enter did not close Settings');
  assert.equal(await keptWith(driver, 'beach.jpg'), 'beach.jpg');
  assert.equal(await count(driver, '[data-cursor="true"]'), 0);

  // Export over the tab: "t" asks to trash nothing beneath it.
  await openExport(driver);
  await driver.executeScript('document.activeElement?.blur()');
  const [t] = await pressKeys(driver, ['t']);
  assert.deepEqual(t.requests, [], '"t" sent a request');
  assert.deepEqual(await layers(driver), ['Export this project']);
  await screenshots(driver, 'export-over-duplicates');
  await pressKeys(driver, [Key.ESCAPE]);
  await gone(driver, '[role=dialog]', 'Escape did not close Export');
  assert.equal(await count(driver, '[data-cursor="true"]'), 0);

  // The harbour's small copy to the trash, so that the trash link shows; the beach pick stays.
  await trashGroupOf(driver, 'harbour.jpg');
  await click(driver, await find(driver, '.modal-wide .modal-actions .btn-danger'));
  await find(driver, '.toast');
  await driver.wait(async () => (await keptWith(driver, 'harbour.jpg')) === null, LONG, 'the harbour group stayed');
  assert.equal(await keptWith(driver, 'beach.jpg'), 'beach.jpg');

  // A look at the trash screen and back: the regroup on arrival keeps the pick.
  await click(driver, await find(driver, '.topbar .trash-link .count'));
  await find(driver, '.batch-head');
  await recordRequests(driver);
  await click(driver, await find(driver, '.summary .btn-ghost'));
  await waitForResults(driver);
  await commandAnswered(driver, 'regroup');
  await openDuplicates(driver);
  assert.equal(await keptWith(driver, 'beach.jpg'), 'beach.jpg');

  // A day ticked and unticked in the Gallery: two regroups, the pick stays.
  await openTab(driver, 'Gallery');
  const check = await find(driver, '.day .day-check');
  await recordRequests(driver);
  await click(driver, check);
  await commandAnswered(driver, 'regroup');
  await recordRequests(driver);
  await click(driver, await find(driver, '.day .day-check.on'));
  await commandAnswered(driver, 'regroup');
  await openDuplicates(driver);
  assert.equal(await keptWith(driver, 'beach.jpg'), 'beach.jpg');
  await screenshots(driver, 'duplicates-pick-kept');

  // The group's trash moves the other two copies.
  await trashGroupOf(driver, 'beach copy 2.jpg');
  assert.deepEqual((await reviewNames(driver)).sort(), ['beach copy 2.jpg', 'beach copy.jpg']);
  await pressKeys(driver, [Key.ESCAPE]);
  await gone(driver, '[role=dialog]', 'Escape did not close the confirmation');

  // A regroup that fails (its answer replaced by a failure here) says so on the results screen.
  await driver.executeScript(`const handler = window.webkit.messageHandlers.pelvor;
    const send = handler.postMessage.bind(handler);
    handler.postMessage = (text) =>
      JSON.parse(text).cmd === 'regroup' ? Promise.resolve(JSON.stringify({ error: 'busy' })) : send(text);`);
  const slider = await driver.findElement(By.id('sim-slider'));
  await driver.executeScript('arguments[0].focus()', slider);
  await slider.sendKeys(Key.ARROW_LEFT);
  const line = await find(driver, '.results > .error');
  assert.equal(await line.getText(), 'The groups could not be updated. What is shown may be out of date.');
  await screenshots(driver, 'regroup-error');
});
