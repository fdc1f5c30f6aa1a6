// The page's own process ended from outside (as a fault in the renderer would end it), in the real
// window: the window loads the page again, the results the native side still holds come back, and
// the page says once what happened. A second end within a minute says so again, and brings the
// results back only when asked, so that whatever ended the process cannot end it over and over.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  By,
  LONG,
  QUIET_STORAGE,
  chooseFolders,
  click,
  count,
  makePhotoFolder,
  presetStorage,
  programPids,
  removeHome,
  screenshots,
  startProgramOnItsOwn,
  stopDriver,
  texts,
  until,
  waitForResults,
} from './program.mjs';

// The program runs on its own, not started by the driver: WebKit ends the driver's session with
// the page's process, and a new session reaches the same program.
const home = mkdtempSync(join(tmpdir(), 'pelvor-e2e-'));
mkdirSync(join(home, 'Pictures'), { recursive: true });
let running;
before(async () => {
  running = await startProgramOnItsOwn(home);
});
after(() => {
  stopDriver(running?.driverInfo);
  removeHome(home);
});

// The web processes started for the program: WebKit's page processes among its descendants.
function pageProcesses(home) {
  const parents = new Map();
  const names = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      const close = stat.lastIndexOf(')');
      names.set(Number(pid), stat.slice(stat.indexOf('(') + 1, close));
      parents.set(Number(pid), Number(stat.slice(close + 2).split(' ')[1]));
    } catch {
      // gone
    }
  }
  const programs = new Set(programPids(home));
  const descends = (pid) => {
    for (let p = parents.get(pid); p !== undefined && p > 1; p = parents.get(p)) if (programs.has(p)) return true;
    return false;
  };
  return [...names].filter(([pid, name]) => name.startsWith('WebKitWebProces') && descends(pid)).map(([pid]) => pid);
}

function endPageProcess(home) {
  const pids = pageProcesses(home);
  assert.ok(pids.length > 0, 'no page process found');
  for (const pid of pids) process.kill(pid, 'SIGKILL');
}

// A session on the page that came back, and its note.
async function cameBack() {
  const driver = await running.connect();
  const note = await driver.wait(
    () => driver.executeScript(`return document.querySelector('.reload-notice > span')?.textContent ?? null;`),
    LONG,
    'the page came back without its note',
  );
  return { driver, note };
}

test('the page process ends: the window loads the page again, and the results come back', { timeout: 600000 }, async () => {
  let driver = await running.connect();
  await presetStorage(driver, QUIET_STORAGE);
  await chooseFolders(driver, [makePhotoFolder(home, 'review')]);
  await waitForResults(driver);
  const summary = await texts(driver, '.summary .text');

  const firstEnd = Date.now();
  endPageProcess(home);
  let note;
  ({ driver, note } = await cameBack());
  assert.equal(note, 'The window stopped unexpectedly and was reloaded.');
  await waitForResults(driver);
  await driver.wait(async () => (await texts(driver, '.summary .text'))[0] === summary[0], LONG, 'other results came back');
  assert.equal(await count(driver, '.reload-notice'), 1);
  // The mark that told the page is gone from its address: a later load would say nothing.
  assert.equal(await driver.executeScript('return location.href'), 'app://localhost/index.html');
  await screenshots(driver, '48-reload-message');

  // A second end soon after: the note again, and the results only when asked for.
  const secondEnd = Date.now();
  endPageProcess(home);
  ({ driver, note } = await cameBack());
  const again = note;
  if (again !== 'The window stopped again and was reloaded.') {
    // A machine so slow that the window's minute had passed between the two ends: a first end again.
    assert.ok(secondEnd - firstEnd > 30000, `"${again}" ${secondEnd - firstEnd} ms after the first end`);
    assert.equal(again, 'The window stopped unexpectedly and was reloaded.');
    return;
  }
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
