// The review request in the real window against the real native side: a real pointer click that
// arrives with the request, aimed at what stood there a moment before, does nothing to it, and a
// review page that cannot be opened (no program to open addresses) is said so and answers nothing.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import {
  LONG,
  click,
  commandAnswered,
  count,
  find,
  gone,
  holdDelays,
  makePhotoFolder,
  openDuplicates,
  pageIdle,
  programSession,
  recordRequests,
  recordedCommands,
  releaseDelays,
  runDelays,
  scanFolders,
  trashGroupOf,
} from './program.mjs';

// The program's PATH holds its driver and nothing else: no program opens addresses.
const bin = mkdtempSync(join(tmpdir(), 'pelvor-e2e-path-'));
symlinkSync(execFileSync('which', ['WebKitWebDriver']).toString().trim(), join(bin, 'WebKitWebDriver'));
after(() => rmSync(bin, { recursive: true, force: true }));
// A fresh install as to the review: its first move asks.
const session = programSession({ storage: { 'pelvor-guide-seen': '1' }, env: { PATH: bin } });

const prompt = '[role=dialog][aria-label="Did Pelvor save you some time?"]';
const record = (driver) => driver.executeScript(`return JSON.parse(localStorage.getItem('pelvor-review'));`);
const focused = (driver) => driver.executeScript('return document.activeElement?.textContent ?? null;');
const centre = (driver, css) =>
  driver.executeScript(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
    css,
  );

// A click of the X pointer at a point of the window; answers once the page has had it.
async function pointerClick(driver, [x, y]) {
  const before = await driver.executeScript('return window.__clicks;');
  await new Promise((ok, fail) => {
    const tool = spawn(process.env.PELVOR_CLICK_AT, ['Pelvor', String(x), String(y)], { stdio: 'inherit' });
    tool.on('exit', (code) => (code === 0 ? ok() : fail(new Error(`pelvor-click-at ended with ${code}`))));
  });
  await driver.wait(async () => (await driver.executeScript('return window.__clicks;')) > before, LONG, 'the click did not reach the page');
  await pageIdle(driver);
}

test('a click that arrives with the review request does nothing to it; a review page that cannot open is told', { timeout: 600000 }, async (t) => {
  const driver = session.driver;
  const folder = makePhotoFolder(session.home, 'review');
  await scanFolders(driver, [folder]);
  await openDuplicates(driver);
  await driver.executeScript(`window.__clicks = 0; window.addEventListener('click', () => { window.__clicks += 1; }, true);`);
  // The toast's 8 s, the request's 1.5 s and its first moments run when the test says.
  await holdDelays(driver, [1500, 8000, 600]);
  t.after(() => releaseDelays(driver));
  await recordRequests(driver);

  await trashGroupOf(driver, 'beach.jpg');
  await click(driver, await find(driver, '.modal-actions .btn-danger'));
  await find(driver, '.toast-undo');
  await runDelays(driver, 1500);
  // What the user aims at next: a photo's ⤢. The request comes over it as the toast goes.
  const expand = await centre(driver, '.photo-card .expand');
  await runDelays(driver, 8000);
  await find(driver, prompt);
  assert.equal(await focused(driver), 'Leave a review');

  // The click aimed at the photo, then one on the request's own button: neither answers it, nor
  // moves its focus.
  const go = await centre(driver, `${prompt} .btn-primary`);
  for (const [what, at] of [['the photo', expand], ['Leave a review', go]]) {
    await pointerClick(driver, at);
    assert.equal(await count(driver, prompt), 1, what);
    assert.equal(await focused(driver), 'Leave a review', what);
    assert.equal((await record(driver)).status, 'pending', what);
  }
  assert.deepEqual((await recordedCommands(driver)).filter((c) => c.cmd === 'open_review'), []);

  // Its first moments over, a click answers it: the review page cannot be opened, which it says,
  // and nothing is recorded, not even the ask.
  await runDelays(driver, 600);
  await pointerClick(driver, go);
  await commandAnswered(driver, 'open_review');
  const [opened] = (await recordedCommands(driver)).filter((c) => c.cmd === 'open_review');
  assert.ok(opened.reply.error, JSON.stringify(opened.reply));
  await find(driver, `${prompt} .error`);
  assert.equal(
    await driver.executeScript(`return document.querySelector(arguments[0]).textContent;`, `${prompt} .error`),
    'The review page could not be opened, so nothing was recorded. Pelvor will ask again another time.',
  );
  assert.deepEqual(await record(driver), { ...(await record(driver)), status: 'pending', asks: 0 });
  await click(driver, await find(driver, `${prompt} .btn-ghost:nth-child(2)`));
  await gone(driver, prompt, 'the request stayed');
});
