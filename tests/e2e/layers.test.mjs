// The layers over the page in the real window: each dialog, the viewer and the compare view take
// the focus as they open, Tab and Shift+Tab stay inside them, Enter and Space act on nothing
// beneath, and the focus comes back to the control that opened them. A photo kept in a group
// stays kept while a day narrows the group, and folders dropped on the window close Export.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { beforeEach, test } from 'node:test';

import {
  By,
  LONG,
  chooseFolders,
  click,
  count,
  dialogsShown,
  find,
  keptWith,
  makePhotoFolder,
  openTab,
  programSession,
  queueDialogAnswers,
  recordRequests,
  recordedCommands,
  screenshots,
  settled,
  texts,
  waitForResults,
} from './program.mjs';

const session = programSession();

const TAB = '\uE004';
const SHIFT = '\uE008';
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const ARROW_RIGHT = '\uE014';

const dialog = (driver, name) => find(driver, `[role=dialog][aria-label=${JSON.stringify(name)}]`);
const layerCount = (driver) => count(driver, '[role=dialog]');

// Real key presses, into the program's window, each dealt with by the page before the next.
async function press(driver, ...keys) {
  await driver.switchTo().window(await driver.getWindowHandle());
  for (const key of keys) {
    await recordRequests(driver);
    if (key === 'shift-tab') await driver.actions().keyDown(SHIFT).sendKeys(TAB).keyUp(SHIFT).perform();
    else await driver.actions().sendKeys(key).perform();
    await settled(driver);
  }
}

// Where the focus is: "layer" inside the top layer, "body" nowhere, else the element beneath.
const focusPlace = (driver) =>
  driver.executeScript(`const a = document.activeElement;
    if (!a || a === document.body) return 'body';
    const layers = document.querySelectorAll('[role=dialog]');
    const top = layers[layers.length - 1];
    return top && top.contains(a) ? 'layer' : 'beneath: ' + a.outerHTML.slice(0, 120);`);

// The top layer has the focus, and keeps it through Tab and Shift+Tab, round more than once.
async function ownsFocus(driver, name) {
  assert.equal(await focusPlace(driver), 'layer', `${name}: the focus did not move into it`);
  for (const key of [TAB, 'shift-tab']) {
    for (let i = 0; i < 14; i++) {
      await press(driver, key);
      assert.equal(await focusPlace(driver), 'layer', `${name}: ${key === TAB ? 'Tab' : 'Shift+Tab'} ${i + 1} left it`);
    }
  }
}

const allKept = (driver) => texts(driver, '.group-card .photo-card.keep .name');
const focused = (driver, css) => driver.executeScript('return document.activeElement?.matches(arguments[0]) ?? false;', css);

// Each test starts with no layer open, whatever the one before left.
beforeEach(async () => {
  for (let i = 0; i < 6 && session.driver && (await layerCount(session.driver)) > 0; i++) await press(session.driver, ESCAPE);
});


test('a project opened from the home screen owns the keys: Enter does not press the home button beneath', { timeout: 600000 }, async () => {
  const driver = session.driver;
  await queueDialogAnswers(driver, ['/nowhere/holiday.pelvor']);
  const open = await find(driver, 'main.home .btn-quiet:last-of-type');
  await click(driver, open);
  await dialog(driver, 'Open a project');
  await find(driver, '.modal .error');
  await press(driver, ENTER, ' ');
  assert.equal((await dialogsShown(driver)).length, 1, 'a second file chooser opened');
  assert.deepEqual(await texts(driver, '.modal .modal-sub'), ['holiday.pelvor']);
  await ownsFocus(driver, 'Open project');
  await press(driver, ESCAPE);
  assert.equal(await layerCount(driver), 0);
  assert.equal(await focused(driver, 'main.home .btn-quiet:last-of-type'), true, 'the focus did not come back to its button');
});

test('each layer over the Duplicates tab owns the keys and gives the focus back', { timeout: 900000 }, async () => {
  const driver = session.driver;
  const folder = makePhotoFolder(session.home, 'viewer');
  await chooseFolders(driver, [folder]);
  await waitForResults(driver);
  await openTab(driver, 'Duplicates');
  await find(driver, '.group-card');
  const kept = await allKept(driver);

  // Settings: Space and Enter on its frame press nothing beneath; Tab walks only its controls.
  await click(driver, await find(driver, '.topbar .theme-btn'));
  await dialog(driver, 'Settings');
  await press(driver, ' ', ENTER);
  assert.equal(await layerCount(driver), 1);
  assert.deepEqual(await allKept(driver), kept);
  await ownsFocus(driver, 'Settings');
  await press(driver, TAB);
  await screenshots(driver, '48-settings-focus');
  await press(driver, ESCAPE);
  assert.equal(await focused(driver, '.topbar .theme-btn'), true, 'the focus did not come back to the gear');

  // Send, then Export from it: the focus comes back to Send.
  await click(driver, await driver.findElement(By.xpath("//button[contains(@class,'trash-link')][.='Send']")));
  await dialog(driver, 'Send');
  await ownsFocus(driver, 'Send');
  await click(driver, await driver.findElement(By.xpath("//button[contains(@class,'project-mode')][contains(., '.pelvor file')]")));
  await dialog(driver, 'Export this project');
  await ownsFocus(driver, 'Export');
  await press(driver, ESCAPE);
  assert.equal(await driver.executeScript('return document.activeElement?.textContent'), 'Send', 'the focus did not come back to Send');

  // The viewer from a card's enlarge control: Enter and Space act on the viewer, never on that
  // control beneath, which would open the viewer again on its own photo.
  const expand = await find(driver, '.group-card .photo-card .expand');
  await driver.executeScript('arguments[0].focus()', expand);
  await press(driver, ENTER);
  await find(driver, '.lightbox');
  const counter = async () => (await texts(driver, '.lightbox-counter'))[0];
  const first = await counter();
  await press(driver, ARROW_RIGHT);
  const second = await counter();
  assert.notEqual(second, first);
  await press(driver, ENTER, ' ');
  assert.equal(await counter(), second, 'Enter or Space beneath opened the viewer again');
  await ownsFocus(driver, 'the viewer');
  await press(driver, ESCAPE);
  assert.equal(await layerCount(driver), 0);
  assert.equal(await driver.executeScript('return document.activeElement === arguments[0]', expand), true);

  // The compare view and the trash confirmation of a group.
  const card = await find(driver, '.group-card');
  await click(driver, await card.findElement(By.xpath(".//button[contains(., 'Compare')]")));
  await find(driver, '.compare-view');
  await ownsFocus(driver, 'the compare view');
  await press(driver, ESCAPE);
  await click(driver, await card.findElement(By.css('.group-foot .btn-danger')));
  await find(driver, '.modal-wide .review-grid');
  await ownsFocus(driver, 'the trash confirmation');
  await press(driver, ESCAPE);
  assert.equal(await layerCount(driver), 0);
  assert.deepEqual(await allKept(driver), kept);
});

test('a photo kept in a group stays kept while a day narrows the group, and is never offered to the trash', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const folder = makePhotoFolder(session.home, 'review');
  // "Scan a new project" leads back home from the results of the test before.
  await click(driver, await find(driver, '.summary .btn-ghost'));
  await chooseFolders(driver, [folder]);
  await waitForResults(driver);
  // The three beach copies are one group over three days; the most recent is suggested.
  await openTab(driver, 'Duplicates');
  await find(driver, '.group-card');
  assert.equal(await keptWith(driver, 'beach.jpg'), 'beach copy 2.jpg');
  const photo = (name) => driver.findElement(By.xpath(`//button[contains(@class,'photo-card')][.//span[@class='name'][.=${JSON.stringify(name)}]]`));
  await click(driver, await photo('beach.jpg'));
  await driver.wait(async () => (await keptWith(driver, 'beach.jpg')) === 'beach.jpg', LONG, 'the keep choice did not move');

  // Tick the days of the first two copies: the group narrows to them, the choice holds.
  await openTab(driver, 'Gallery');
  await find(driver, '.day .day-check');
  for (const day of ['Saturday, May 4, 2024', 'Sunday, May 5, 2024']) {
    await recordRequests(driver);
    const check = await driver.findElement(By.xpath(`//li[contains(@class, 'day')][.//span[normalize-space()='${day}']]//button[contains(@class, 'day-check')]`));
    await click(driver, check);
    await settled(driver);
  }
  await openTab(driver, 'Duplicates');
  await find(driver, '.group-card');
  assert.deepEqual((await texts(driver, '.group-card .photo-card .name')).filter((n) => n.startsWith('beach')).sort(), ['beach copy.jpg', 'beach.jpg']);
  assert.equal(await keptWith(driver, 'beach.jpg'), 'beach.jpg');
  await screenshots(driver, '48-narrowed-kept');

  const beach = await driver.executeScript(
    `return [...document.querySelectorAll('.group-card')].find((c) => c.textContent.includes('beach.jpg'));`,
  );
  await click(driver, await beach.findElement(By.css('.group-foot .btn-danger')));
  await find(driver, '.modal-wide .review-name');
  assert.deepEqual(await texts(driver, '.modal-wide .review-name'), ['beach copy.jpg']);
  await press(driver, ESCAPE);
});

test('folders dropped on the window close Export, which showed the old view', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const other = makePhotoFolder(session.home, 'places');
  await click(driver, await driver.findElement(By.xpath("//button[contains(@class,'trash-link')][.='Send']")));
  await dialog(driver, 'Send');
  await click(driver, await driver.findElement(By.xpath("//button[contains(@class,'project-mode')][contains(., '.pelvor file')]")));
  await dialog(driver, 'Export this project');
  await recordRequests(driver);
  const rect = await driver.manage().window().getRect();
  // The drag hovers over the window until the page shows its drop frame, then drops.
  const source = spawn(
    process.env.PELVOR_DRAG_SOURCE,
    [String(rect.x + Math.round(rect.width / 2)), String(rect.y + Math.round(rect.height / 2)), other],
    { stdio: ['pipe', 'ignore', 'inherit'] },
  );
  const dropped = new Promise((ok) => source.on('exit', (code) => ok(code)));
  try {
    await find(driver, '.app.dropping');
  } finally {
    source.stdin.end('drop\n');
  }
  const status = await dropped;
  assert.equal(status, 0, 'the drop was not accepted');
  await driver.wait(async () => (await recordedCommands(driver)).some((c) => c.cmd === 'regroup' && c.reply !== 'pending'), LONG);
  await waitForResults(driver);
  const scans = (await recordedCommands(driver)).filter((c) => c.cmd === 'scan_folder');
  assert.deepEqual(scans.map((c) => c.args), [{ paths: [other] }]);
  assert.equal(await layerCount(driver), 0, 'Export stayed open over the new view');
});
