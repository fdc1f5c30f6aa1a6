// The review's layers and choices in the real window against the real native side: a dialog over
// the Duplicates tab keeps the keys (Enter presses its focused button, "t" reaches nothing
// beneath), and a keep choice outlives a visit to the trash screen and a day ticked and unticked.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  By,
  LONG,
  chooseFolders,
  click,
  count,
  find,
  keptWith,
  makePhotoFolder,
  openTab,
  programSession,
  recordRequests,
  recordedCommands,
  screenshots,
  settled,
  texts,
  waitForResults,
} from './program.mjs';

const session = programSession();

const press = (driver, key) => driver.actions().sendKeys(key).perform();
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const layers = (driver) => texts(driver, '[role=dialog] h2');
// Presses `key` and returns once the page has dealt with it: the key reached the window (a listener
// that sees it before the page's own), and whatever it led to is done (see `settled`).
async function pressSeen(driver, key) {
  await recordRequests(driver);
  await driver.executeScript(`window.__keys = [];
    if (!window.__keysSeen) window.addEventListener('keydown', (e) => window.__keys.push(e.key), { capture: true });
    window.__keysSeen = true;`);
  await press(driver, key);
  await driver.wait(() => driver.executeScript('return window.__keys.includes(arguments[0]);', key), LONG, `${key} did not reach the page`);
  await settled(driver);
}

// Waits for one more regroup answered after `recordRequests`.
async function regrouped(driver) {
  await driver.wait(
    async () => (await recordedCommands(driver)).some((c) => c.cmd === 'regroup' && c.reply !== 'pending'),
    LONG,
    'no regroup',
  );
}

test('dialogs keep their keys, and a keep choice outlives the trash screen and the day selection', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const folder = makePhotoFolder(session.home, 'review');
  await chooseFolders(driver, [folder]);
  await waitForResults(driver);
  await openTab(driver, 'Duplicates');
  await find(driver, '.group-card');

  // The most recent beach copy is suggested; the first one is kept instead.
  assert.equal(await keptWith(driver, 'beach.jpg'), 'beach copy 2.jpg');
  const first = await driver.findElement(By.xpath("//button[contains(@class,'photo-card')][.//span[@class='name'][.='beach.jpg']]"));
  await click(driver, first);
  await driver.wait(async () => (await keptWith(driver, 'beach.jpg')) === 'beach.jpg', LONG, 'the keep choice did not move');

  // Settings over the tab: Enter on its focused Close closes it and keeps nothing.
  await click(driver, await find(driver, '.topbar .theme-btn'));
  const close = await find(driver, '.modal.settings .modal-actions .btn-primary');
  await driver.executeScript('arguments[0].focus()', close);
  await screenshots(driver, 'settings-over-duplicates');
  await press(driver, ENTER);
  await driver.wait(async () => (await count(driver, '.modal.settings')) === 0, LONG, 'Enter did not close Settings');
  assert.equal(await keptWith(driver, 'beach.jpg'), 'beach.jpg');
  assert.equal(await count(driver, '[data-cursor="true"]'), 0);

  // Export over the tab: "t" asks to trash nothing beneath it.
  await click(driver, await driver.findElement(By.xpath("//button[contains(@class,'trash-link')][.='Send']")));
  await click(driver, await driver.findElement(By.xpath("//button[contains(@class,'project-mode')][contains(., '.pelvor file')]")));
  await find(driver, '.project-check');
  await driver.executeScript('document.activeElement?.blur()');
  await pressSeen(driver, 't');
  assert.deepEqual(await layers(driver), ['Export this project']);
  await screenshots(driver, 'export-over-duplicates');
  await press(driver, ESCAPE);
  await driver.wait(async () => (await count(driver, '[role=dialog]')) === 0, LONG, 'Escape did not close Export');
  assert.equal(await count(driver, '[data-cursor="true"]'), 0);

  // The harbour's small copy to the trash, so that the trash link shows; the beach pick stays.
  const harbour = await driver.executeScript(
    `return [...document.querySelectorAll('.group-card')].find((c) => c.textContent.includes('harbour.jpg'));`,
  );
  await click(driver, await harbour.findElement(By.css('.group-foot .btn-danger')));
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
  await regrouped(driver);
  await openTab(driver, 'Duplicates');
  await find(driver, '.group-card');
  assert.equal(await keptWith(driver, 'beach.jpg'), 'beach.jpg');

  // A day ticked and unticked in the Gallery: two regroups, the pick stays.
  await openTab(driver, 'Gallery');
  const check = await find(driver, '.day .day-check');
  await recordRequests(driver);
  await click(driver, check);
  await regrouped(driver);
  await recordRequests(driver);
  await click(driver, await find(driver, '.day .day-check.on'));
  await regrouped(driver);
  await openTab(driver, 'Duplicates');
  await find(driver, '.group-card');
  assert.equal(await keptWith(driver, 'beach.jpg'), 'beach.jpg');
  await screenshots(driver, 'duplicates-pick-kept');

  // The group's trash moves the other two copies.
  const beach = await driver.executeScript(
    `return [...document.querySelectorAll('.group-card')].find((c) => c.textContent.includes('beach copy 2.jpg'));`,
  );
  await click(driver, await beach.findElement(By.css('.group-foot .btn-danger')));
  await find(driver, '.modal-wide .review-name');
  assert.deepEqual((await texts(driver, '.modal-wide .review-name')).sort(), ['beach copy 2.jpg', 'beach copy.jpg']);
  await press(driver, ESCAPE);
  await driver.wait(async () => (await count(driver, '[role=dialog]')) === 0, LONG, 'Escape did not close the confirmation');

  // A regroup that fails (its answer replaced by a failure here) says so on the results screen.
  await driver.executeScript(`const handler = window.webkit.messageHandlers.pelvor;
    const send = handler.postMessage.bind(handler);
    handler.postMessage = (text) =>
      JSON.parse(text).cmd === 'regroup' ? Promise.resolve(JSON.stringify({ error: 'busy' })) : send(text);`);
  const slider = await driver.findElement(By.id('sim-slider'));
  await driver.executeScript('arguments[0].focus()', slider);
  await slider.sendKeys('\uE012'); // ArrowLeft
  const line = await find(driver, '.results > .error');
  assert.equal(await line.getText(), 'The groups could not be updated. What is shown may be out of date.');
  await screenshots(driver, 'regroup-error');
});
