// The page's own process ended from outside (as a fault in the renderer would end it), in the real
// window: the window loads the page again, the review the native side still holds comes back as the
// user left it, and the page says once what happened. A second end within a minute says so again,
// and brings the review back only when asked, so that whatever ended the process cannot end it over
// and over. Each program here counts its page's ends over a day rather than a minute, so that what
// the tests see never hangs on how fast the machine runs.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  By,
  Key,
  LONG,
  QUIET_STORAGE,
  click,
  count,
  endPageProcess,
  find,
  keepPhoto,
  keptWith,
  makePhotoFolder,
  openDuplicates,
  openTab,
  pageIdle,
  presetStorage,
  removeHome,
  scanFolders,
  screenshots,
  startProgramOnItsOwn,
  stopDriver,
  temporaryHome,
  texts,
  until,
  waitForResults,
} from './program.mjs';

// Each test runs its own program, started by the test and not by the driver (WebKit ends the
// driver's session with the page's process, and a new session reaches the same program), and ends
// it: the window counts the ends of its page, so no test inherits another's, and the test's window
// is the only one on the screen. Its log, named after `name`, holds what the program writes.
async function ownProgram(t, name) {
  const home = temporaryHome();
  const logName = `program-page_process-${name}.log`;
  const running = await startProgramOnItsOwn(home, logName, { PELVOR_AUTOMATION_RELOAD_SPAN: String(24 * 3600) });
  t.after(() => {
    stopDriver(running.driverInfo);
    removeHome(home);
  });
  const logDir = process.env.PELVOR_E2E_LOG_DIR;
  return { home, running, log: logDir ? join(logDir, logName) : join(home, logName) };
}

// A session on the page that came back, and its note.
async function cameBack(running) {
  const driver = await running.connect();
  const note = await driver.wait(
    () => driver.executeScript(`return document.querySelector('.reload-notice > span')?.textContent ?? null;`),
    LONG,
    'the page came back without its note',
  );
  return { driver, note };
}

test('the page process ends: the window loads the page again, and the results come back', { timeout: 600000 }, async (t) => {
  const { home, running } = await ownProgram(t, 'results');
  let driver = await running.connect();
  await presetStorage(driver, QUIET_STORAGE);
  await scanFolders(driver, [makePhotoFolder(home, 'review')]);
  const summary = await texts(driver, '.summary .text');

  endPageProcess(home);
  let note;
  ({ driver, note } = await cameBack(running));
  assert.equal(note, 'The window stopped unexpectedly and was reloaded.');
  await waitForResults(driver);
  await driver.wait(async () => (await texts(driver, '.summary .text'))[0] === summary[0], LONG, 'other results came back');
  assert.equal(await count(driver, '.reload-notice'), 1);
  // The mark that told the page is gone from its address: a later load would say nothing.
  assert.equal(await driver.executeScript('return location.href'), 'app://localhost/index.html');
  await screenshots(driver, '48-reload-message');

  // A second end soon after: the note again, and the results only when asked for.
  endPageProcess(home);
  ({ driver, note } = await cameBack(running));
  assert.equal(note, 'The window stopped again and was reloaded.');
  const show = await driver.wait(until.elementLocated(By.xpath("//p[contains(@class,'reload-notice')]//button[.='Show the results']")), LONG);
  assert.equal(await count(driver, 'main.results'), 0);
  assert.equal(await count(driver, 'main.home'), 1);
  await screenshots(driver, '48-reload-again');
  await driver.executeScript('window.__stayed = true;');
  await click(driver, show);
  await waitForResults(driver);
  await driver.wait(async () => (await texts(driver, '.summary .text'))[0] === summary[0], LONG, 'other results came back');
  // The same page all along: no load followed the one after the end.
  assert.equal(await driver.executeScript('return window.__stayed === true;'), true);
  assert.equal(await count(driver, '.reload-notice button'), 1);
  await click(driver, await driver.findElement(By.css('.reload-notice .btn-ghost')));
  assert.equal(await count(driver, '.reload-notice'), 0);
});

// What the page shows of the review: the kept photo of the beach group, the slider's value, the
// ticked days, the tab.
const slider = (driver) => driver.executeScript(`return document.getElementById('sim-slider')?.value ?? null;`);
const currentTab = async (driver) => (await texts(driver, '.tabs .tab.on'))[0]?.replace(/\d+$/, '').trim();

test('the page process ends: the keep choice, the threshold and the ticked day come back', { timeout: 600000 }, async (t) => {
  const { home, running } = await ownProgram(t, 'choices');
  let driver = await running.connect();
  await presetStorage(driver, QUIET_STORAGE);
  await scanFolders(driver, [makePhotoFolder(home, 'review')]);

  // The newest beach photo kept in place of the suggested oldest copy; the slider one step stricter.
  await openDuplicates(driver);
  assert.equal(await keptWith(driver, 'beach.jpg'), 'beach copy 2.jpg');
  await keepPhoto(driver, 'beach.jpg');
  const range = await driver.findElement(By.id('sim-slider'));
  await driver.executeScript('arguments[0].focus()', range);
  await range.sendKeys(Key.ARROW_LEFT);
  assert.equal(await slider(driver), '27');

  // The last day ticked in the Gallery.
  await openTab(driver, 'Gallery');
  const checks = await driver.findElements(By.css('.day .day-check'));
  await click(driver, checks.at(-1));
  await driver.wait(async () => (await count(driver, '.day .day-check.on')) === 1, LONG, 'the day was not ticked');
  const ticked = await driver.executeScript(`return document.querySelector('.day .day-check.on').closest('.day').querySelector('.day-open').textContent;`);
  await pageIdle(driver);

  endPageProcess(home);
  let note;
  ({ driver, note } = await cameBack(running));
  await waitForResults(driver);
  await driver.wait(async () => (await count(driver, '.day .day-check.on')) === 1, LONG, 'the ticked day did not come back');
  assert.equal(await currentTab(driver), 'Gallery');
  assert.equal(
    await driver.executeScript(`return document.querySelector('.day .day-check.on').closest('.day').querySelector('.day-open').textContent;`),
    ticked,
  );
  await openTab(driver, 'Duplicates');
  assert.equal(await slider(driver), '27');
  const narrowed = await driver.wait(until.elementLocated(By.xpath("//main[contains(@class,'results')]/p[contains(@class,'notice')][starts-with(., 'Narrowed to 1 day')]")), LONG);
  assert.equal(note, 'The window stopped unexpectedly and was reloaded.');
  assert.deepEqual(await texts(driver, '.reload-notice .reload-back'), ['Your choices are back as you left them.']);
  assert.equal(await count(driver, '.reload-notice .reload-lost'), 0);

  // All days again: the beach group keeps the photo chosen before the end.
  await click(driver, await narrowed.findElement(By.css('.btn-ghost')));
  await find(driver, '.group-card');
  await driver.wait(async () => (await keptWith(driver, 'beach.jpg')) !== null, LONG, 'the beach group did not come back');
  assert.equal(await keptWith(driver, 'beach.jpg'), 'beach.jpg');
  await driver.executeScript('window.scrollTo(0, 0)');
  await screenshots(driver, '54-reloaded-review', [[1100, 760]]);
  await driver.executeScript(
    `[...document.querySelectorAll('.group-card')].find((c) => c.textContent.includes('beach copy 2.jpg')).scrollIntoView({ block: 'center' });`,
  );
  await screenshots(driver, '54-reloaded-review-kept', [[1100, 760]]);
});

// The beach photo kept in place of the suggestion, on the Duplicates tab of a fresh scan.
async function keepTheFirstBeach(driver, home) {
  await presetStorage(driver, QUIET_STORAGE);
  await scanFolders(driver, [makePhotoFolder(home, 'review')]);
  await openDuplicates(driver);
  await keepPhoto(driver, 'beach.jpg');
  await pageIdle(driver);
}

test('a third end within a minute: the window stops loading the page, and loads it again when asked', { timeout: 600000 }, async (t) => {
  const { home, running, log } = await ownProgram(t, 'third');
  let driver = await running.connect();
  await keepTheFirstBeach(driver, home);

  endPageProcess(home);
  ({ driver } = await cameBack(running));
  endPageProcess(home);
  ({ driver } = await cameBack(running));
  endPageProcess(home);

  // The window has said in its log that it stopped; its own message has the keyboard, and Return
  // presses its Try again.
  const stopped = 'the window stops loading the page until asked to try again';
  const deadline = Date.now() + LONG;
  while (!(existsSync(log) && readFileSync(log, 'utf8').includes(stopped))) {
    assert.ok(Date.now() < deadline, 'the window did not stop loading the page');
    await new Promise((ok) => setTimeout(ok, 50));
  }
  await new Promise((ok, fail) => {
    const press = spawn(process.env.PELVOR_PRESS_KEY, ['Pelvor', 'Return'], { stdio: 'inherit' });
    press.on('exit', (code) => (code === 0 ? ok() : fail(new Error(`pelvor-press-key ended with ${code}`))));
  });

  // The page again, as after a second end: the review comes back when asked, with its choice.
  let note;
  ({ driver, note } = await cameBack(running));
  assert.equal(note, 'The window stopped again and was reloaded.');
  await click(driver, await driver.wait(until.elementLocated(By.xpath("//p[contains(@class,'reload-notice')]//button[.='Show the results']")), LONG));
  await waitForResults(driver);
  assert.deepEqual(await texts(driver, '.reload-notice .reload-back'), ['Your choices are back as you left them.']);
  await openDuplicates(driver);
  assert.equal(await keptWith(driver, 'beach.jpg'), 'beach.jpg');
});
