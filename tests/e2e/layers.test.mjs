// The layers over the page in the real window: each dialog, the viewer and the compare view take
// the focus as they open, Tab and Shift+Tab stay inside them, Enter and Space act on nothing
// beneath, and the focus comes back to the control that opened them. A photo kept in a group
// stays kept while a day narrows the group, and folders dropped on the window close Export.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { beforeEach, test } from 'node:test';

import {
  By,
  Key,
  click,
  commandAnswered,
  count,
  dialog,
  dialogsShown,
  dropFolders,
  find,
  keepPhoto,
  keptWith,
  makePhotoFolder,
  openDuplicates,
  openExport,
  openProjectFromHome,
  openTab,
  pressKeys,
  programSession,
  recordedCommands,
  recordRequests,
  reviewNames,
  scanFolders,
  screenshots,
  settled,
  texts,
  trashGroupOf,
  waitForResults,
} from './program.mjs';

const session = programSession();

const layerCount = (driver) => count(driver, '[role=dialog]');

// In the page: where the focus is, "layer" inside the top layer, "body" nowhere, else the element
// beneath.
const FOCUS_PLACE = `const a = document.activeElement;
  if (!a || a === document.body) return 'body';
  const layers = document.querySelectorAll('[role=dialog]');
  const top = layers[layers.length - 1];
  return top && top.contains(a) ? 'layer' : 'beneath: ' + a.outerHTML.slice(0, 120);`;

// Keys that act on nothing: each one sends no request.
async function pressIdle(driver, name, ...keys) {
  for (const { key, requests } of await pressKeys(driver, keys)) assert.deepEqual(requests, [], `${name}: ${key} sent a request`);
}

// The top layer has the focus, and keeps it through Tab and Shift+Tab, round more than once: after
// each key the focus is inside it, and no key sent a request.
async function ownsFocus(driver, name) {
  assert.equal(await driver.executeScript(FOCUS_PLACE), 'layer', `${name}: the focus did not move into it`);
  const rounds = 14;
  const keys = [...Array(rounds).fill(Key.TAB), ...Array(rounds).fill([Key.SHIFT, Key.TAB])];
  const pressed = await pressKeys(driver, keys, FOCUS_PLACE);
  pressed.forEach(({ after, requests }, i) => {
    const which = i < rounds ? `Tab ${i + 1}` : `Shift+Tab ${i - rounds + 1}`;
    assert.equal(after, 'layer', `${name}: ${which} left it`);
    assert.deepEqual(requests, [], `${name}: ${which} sent a request`);
  });
}

const allKept = (driver) => texts(driver, '.group-card .photo-card.keep .name');
const focused = (driver, css) => driver.executeScript('return document.activeElement?.matches(arguments[0]) ?? false;', css);

// Each test starts with no layer open, whatever the one before left.
beforeEach(async () => {
  for (let i = 0; i < 6 && session.driver && (await layerCount(session.driver)) > 0; i++) await pressKeys(session.driver, [Key.ESCAPE]);
});


test('a project opened from the home screen owns the keys: Enter does not press the home button beneath', { timeout: 600000 }, async () => {
  const driver = session.driver;
  await openProjectFromHome(driver, '/nowhere/holiday.pelvor');
  await find(driver, '.modal .error');
  await pressIdle(driver, 'Open project', Key.ENTER, ' ');
  assert.equal((await dialogsShown(driver)).length, 1, 'a second file chooser opened');
  assert.deepEqual(await texts(driver, '.modal .modal-sub'), ['holiday.pelvor']);
  await ownsFocus(driver, 'Open project');
  await pressKeys(driver, [Key.ESCAPE]);
  assert.equal(await layerCount(driver), 0);
  assert.equal(await focused(driver, 'main.home .btn-quiet:last-of-type'), true, 'the focus did not come back to its button');
});

test('each layer over the Duplicates tab owns the keys and gives the focus back', { timeout: 900000 }, async () => {
  const driver = session.driver;
  const folder = makePhotoFolder(session.home, 'viewer');
  await scanFolders(driver, [folder]);
  await openDuplicates(driver);
  const kept = await allKept(driver);

  // Settings: Space and Enter on its frame press nothing beneath; Tab walks only its controls.
  await click(driver, await find(driver, '.topbar .theme-btn'));
  await dialog(driver, 'Settings');
  await pressIdle(driver, 'Settings', ' ', Key.ENTER);
  assert.equal(await layerCount(driver), 1);
  assert.deepEqual(await allKept(driver), kept);
  await ownsFocus(driver, 'Settings');
  await pressKeys(driver, [Key.TAB]);
  await screenshots(driver, '48-settings-focus');
  await pressKeys(driver, [Key.ESCAPE]);
  assert.equal(await focused(driver, '.topbar .theme-btn'), true, 'the focus did not come back to the gear');

  // Send, then Export from it: the focus comes back to Send.
  await click(driver, await driver.findElement(By.xpath("//button[contains(@class,'trash-link')][.='Send']")));
  await dialog(driver, 'Send');
  await ownsFocus(driver, 'Send');
  await click(driver, await driver.findElement(By.xpath("//button[contains(@class,'project-mode')][contains(., '.pelvor file')]")));
  await dialog(driver, 'Export this project');
  await ownsFocus(driver, 'Export');
  await pressKeys(driver, [Key.ESCAPE]);
  assert.equal(await driver.executeScript('return document.activeElement?.textContent'), 'Send', 'the focus did not come back to Send');

  // The viewer from a card's enlarge control: Enter and Space act on the viewer, never on that
  // control beneath, which would open the viewer again on its own photo.
  const expand = await find(driver, '.group-card .photo-card .expand');
  await driver.executeScript('arguments[0].focus()', expand);
  await pressKeys(driver, [Key.ENTER]);
  await find(driver, '.lightbox');
  const counter = async () => (await texts(driver, '.lightbox-counter'))[0];
  const first = await counter();
  await pressKeys(driver, [Key.ARROW_RIGHT]);
  const second = await counter();
  assert.notEqual(second, first);
  await pressKeys(driver, [Key.ENTER, ' ']);
  assert.equal(await counter(), second, 'Enter or Space beneath opened the viewer again');
  await ownsFocus(driver, 'the viewer');
  await pressKeys(driver, [Key.ESCAPE]);
  assert.equal(await layerCount(driver), 0);
  assert.equal(await driver.executeScript('return document.activeElement === arguments[0]', expand), true);

  // The compare view and the trash confirmation of a group.
  const card = await find(driver, '.group-card');
  await click(driver, await card.findElement(By.xpath(".//button[contains(., 'Compare')]")));
  await find(driver, '.compare-view');
  await ownsFocus(driver, 'the compare view');
  await pressKeys(driver, [Key.ESCAPE]);
  await click(driver, await card.findElement(By.css('.group-foot .btn-danger')));
  await find(driver, '.modal-wide .review-grid');
  await ownsFocus(driver, 'the trash confirmation');
  await pressKeys(driver, [Key.ESCAPE]);
  assert.equal(await layerCount(driver), 0);
  assert.deepEqual(await allKept(driver), kept);
});

test('Enter and Space on a group\'s Move button, reached with Tab, open its confirmation and keep what was kept', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const folder = makePhotoFolder(join(session.home, 'keys'), 'review');
  await click(driver, await find(driver, '.summary .btn-ghost'));
  await scanFolders(driver, [folder]);
  await openDuplicates(driver);
  const kept = await allKept(driver);
  const onMove = 'return document.activeElement?.matches(".group-card .group-foot .btn-danger") ?? false;';
  // From the Duplicates tab's own button, Tab by Tab to the first Move button.
  for (let i = 0; i < 80 && !(await driver.executeScript(onMove)); i++) await pressKeys(driver, [Key.TAB]);
  assert.equal(await driver.executeScript(onMove), true, 'Tab never reached a Move button');
  for (const key of [Key.ENTER, ' ']) {
    await pressKeys(driver, [key]);
    assert.equal(await layerCount(driver), 1, `${key === ' ' ? 'Space' : 'Enter'} opened no confirmation`);
    await find(driver, '.modal-wide .review-grid');
    assert.deepEqual(await allKept(driver), kept, 'the kept photos changed');
    await pressKeys(driver, [Key.ESCAPE]);
    assert.equal(await layerCount(driver), 0);
    assert.equal(await driver.executeScript(onMove), true, 'the focus did not come back to Move');
  }
});

test('a photo kept in a group stays kept while a day narrows the group, and is never offered to the trash', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const folder = makePhotoFolder(session.home, 'review');
  // "Scan a new project" leads back home from the results of the test before.
  await click(driver, await find(driver, '.summary .btn-ghost'));
  await scanFolders(driver, [folder]);
  // The three beach copies are one group over three days; the oldest file is suggested.
  await openDuplicates(driver);
  assert.equal(await keptWith(driver, 'beach.jpg'), 'beach copy 2.jpg');
  await keepPhoto(driver, 'beach.jpg');

  // Tick the days of the two newer copies: the group narrows to them, the choice holds.
  await openTab(driver, 'Gallery');
  await find(driver, '.day .day-check');
  for (const day of ['Sunday, May 5, 2024', 'Monday, May 6, 2024']) {
    await recordRequests(driver);
    const check = await driver.findElement(By.xpath(`//li[contains(@class, 'day')][.//span[normalize-space()='${day}']]//button[contains(@class, 'day-check')]`));
    await click(driver, check);
    await settled(driver);
  }
  await openDuplicates(driver);
  assert.deepEqual((await texts(driver, '.group-card .photo-card .name')).filter((n) => n.startsWith('beach')).sort(), ['beach copy.jpg', 'beach.jpg']);
  assert.equal(await keptWith(driver, 'beach.jpg'), 'beach.jpg');
  await screenshots(driver, '48-narrowed-kept');

  await trashGroupOf(driver, 'beach.jpg');
  assert.deepEqual(await reviewNames(driver), ['beach copy.jpg']);
  await pressKeys(driver, [Key.ESCAPE]);
});

test('folders dropped on the window close Export, which showed the old view', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const other = makePhotoFolder(session.home, 'places');
  await openExport(driver);
  await dialog(driver, 'Export this project');
  await recordRequests(driver);
  // The drag hovers over the window until the page shows its drop frame, then drops.
  assert.deepEqual(await dropFolders(driver, [other]), { status: 0, stderr: '' }, 'the drop was not accepted');
  await commandAnswered(driver, 'regroup');
  await waitForResults(driver);
  const scans = (await recordedCommands(driver)).filter((c) => c.cmd === 'scan_folder');
  assert.deepEqual(scans.map((c) => c.args), [{ paths: [other] }]);
  assert.equal(await layerCount(driver), 0, 'Export stayed open over the new view');
});
