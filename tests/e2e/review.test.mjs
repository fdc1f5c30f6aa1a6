// The main road in the real window against the real native side: folders chosen through the
// native dialog, the scan with its progress, the results, the Duplicates tab with its slider and
// keep choice, Stop during a larger scan, and the count of photos a scan could not read.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import {
  By,
  Key,
  LONG,
  chooseFolders,
  click,
  count,
  dialogsShown,
  find,
  holdAnswers,
  makePhotoFolder,
  programSession,
  recordedCommands,
  recordRequests,
  request,
  scanFolders,
  scanningScreenSeen,
  screenshots,
  settled,
  texts,
  until,
  waitForResults,
  watchScanningScreen,
} from './program.mjs';

const session = programSession();

const WHY = {
  raw: 'it is the raw file',
  pixels: 'it has more pixels',
  sharp: 'it is the sharpest',
  recent: 'it is the most recent',
  captured: "it carries the camera's capture date",
  oldest: 'it is the oldest file',
  lossless: 'it is a lossless copy of the missing original',
  present: 'it is the only one on this computer',
};
const HINT =
  "Suggestion: raw before other files, then the most pixels, the sharpest, one with the camera's capture date, the most recent shot; of identical files, the oldest. Click another photo to keep it instead.";

// What the Duplicates tab should show for a regroup answer: the groups by their earliest date
// taken (ties in answer order), each with its label and hint while its suggested photo is kept.
function expectedCards(result) {
  const dates = result.groups.map((g) => Math.min(...g.indices.map((i) => result.photos[i].taken)));
  const order = result.groups.map((_, i) => i).sort((a, b) => dates[a] - dates[b] || a - b);
  return order.map((g, n) => {
    const group = result.groups[g];
    const kind =
      group.kind === 'pair' ? 'raw + JPEG of one shot' : group.kind === 'exact' ? 'exact duplicates' : `similar · ~${group.similarity}%`;
    const why = WHY[group.reason];
    return {
      group: String(g),
      label: `Group ${n + 1} of ${order.length} · ${kind}`,
      hint: why ? `Kept because ${why}. Click another photo to keep it instead.` : HINT,
      kept: result.photos[group.indices[group.suggested]].name,
    };
  });
}

// The line under a group whose kept photo is the user's own choice.
function chosenHint(result, g) {
  const group = result.groups[g];
  const suggested = result.photos[group.indices[group.suggested]].name;
  const why = WHY[group.reason];
  return why ? `Kept by your choice. Pelvor suggested ${suggested} because ${why}.` : `Kept by your choice. Pelvor suggested ${suggested}.`;
}

async function shownCards(driver) {
  return driver.executeScript(`return [...document.querySelectorAll('.group-card')].map((c) => ({
    group: c.dataset.group,
    label: c.querySelector('.group-label').textContent,
    hint: c.querySelector('.group-hint').textContent,
    kept: c.querySelector('.photo-card.keep .name').textContent,
  }));`);
}

const regroupNow = async (driver, threshold) =>
  (await request(driver, { op: 'invoke', cmd: 'regroup', args: { threshold, days: null, withPhotos: true } })).ok;

describe('a review in the real window', () => {
  test('scans a generated folder chosen in the dialog and reviews its duplicates', { timeout: 600000 }, async (t) => {
    const driver = session.driver;
    const folder = makePhotoFolder(session.home, 'review');
    await screenshots(driver, 'home');
    await watchScanningScreen(driver);
    await recordRequests(driver);
    // The scan's answer held, so the scanning screen stays up (at its last progress) until the
    // test has looked: the native side scans as usual, only the page hears of the end later.
    const scan = await holdAnswers(driver, { cmd: 'scan_folder' });
    t.after(() => scan.release());
    await chooseFolders(driver, [folder]);
    await driver.wait(async () => (await scanningScreenSeen(driver)).some(([, counter]) => counter === '10 / 10'), LONG, 'no progress to 10 photos');
    await screenshots(driver, 'scanning');
    await scan.release();
    await waitForResults(driver);

    assert.deepEqual(await dialogsShown(driver), [{ kind: 'open', options: { directory: true, multiple: true } }]);
    const commands = (await recordedCommands(driver)).map((c) => c.cmd);
    assert.deepEqual(commands.slice(0, 4), ['scan_folder', 'days', 'list_trash', 'regroup']);
    // The scanning screen came up and followed the scan's progress to its 10 photos.
    const seen = await scanningScreenSeen(driver);
    assert.ok(seen.length > 0, 'the scanning screen never showed');
    assert.ok(
      seen.some(([, counter]) => counter === '10 / 10'),
      `no progress to 10 photos in ${JSON.stringify(seen)}`,
    );
    assert.ok(seen.every(([label]) => label && label.endsWith('…')));

    const days = (await request(driver, { op: 'invoke', cmd: 'days', args: {} })).ok;
    assert.deepEqual(await texts(driver, '.tab.on'), [`Gallery${days.length}`]);
    const result = await regroupNow(driver, 28);
    assert.equal(result.total_files, 10);
    assert.match((await texts(driver, '.summary .text'))[0], new RegExp(`^${result.groups.length} duplicate groups · `));

    await driver.findElement(By.xpath("//button[contains(@class,'tab')][contains(., 'Duplicates')]")).click();
    await driver.wait(until.elementLocated(By.css('.group-card')), LONG, 'no group cards');
    const expected = expectedCards(result);
    assert.deepEqual(await shownCards(driver), expected);
    // The three copies of the beach are exact duplicates, the oldest file kept.
    const beach = expected.find((c) => c.label.endsWith('exact duplicates'));
    assert.equal(beach.kept, 'beach copy 2.jpg');
    assert.equal(beach.hint, 'Kept because it is the oldest file. Click another photo to keep it instead.');
    await screenshots(driver, 'results-duplicates');

    // Keep another photo of the exact group.
    const card = await driver.findElement(By.css(`[data-group="${beach.group}"] .photo-card:not(.keep)`));
    const name = await driver.executeScript('return arguments[0].querySelector(".name").textContent', card);
    await click(driver, card);
    await driver.wait(async () => (await texts(driver, `[data-group="${beach.group}"] .photo-card.keep .name`))[0] === name, LONG, 'the keep choice did not move');
    assert.deepEqual(await texts(driver, `[data-group="${beach.group}"] .group-hint`), [chosenHint(result, Number(beach.group))]);
    await driver.executeScript(`document.querySelector('[data-group="${beach.group}"]').scrollIntoView({ block: 'center' });`);
    await screenshots(driver, 'own-pick', [[1100, 760]]);

    // The slider to its strictest value in one go. The exact copies stay one group, so the photo
    // chosen there stays kept; every other group shows its suggestion.
    const strict = await regroupNow(driver, 0);
    const strictBeach = String(strict.groups.findIndex((g) => g.indices.some((i) => strict.photos[i].name === name)));
    const strictCards = expectedCards(strict).map((c) =>
      c.group === strictBeach ? { ...c, kept: name, hint: chosenHint(strict, Number(strictBeach)) } : c,
    );
    await recordRequests(driver);
    const slider = await driver.findElement(By.id('sim-slider'));
    await driver.executeScript('arguments[0].focus()', slider);
    await slider.sendKeys(Key.ARROW_LEFT.repeat(28));
    assert.deepEqual(await texts(driver, '.toolbar-value'), ['~100%']);
    await driver.wait(async () => JSON.stringify(await shownCards(driver)) === JSON.stringify(strictCards), LONG, 'the slider did not regroup');
    // The last regroup asks for the strictest value. How many came before it depends on how fast
    // the keys arrive, which a loaded machine decides: the pause itself is tested on the page's clock.
    const regroups = (await recordedCommands(driver)).filter((c) => c.cmd === 'regroup');
    assert.deepEqual(regroups.at(-1).args, { threshold: 0, days: null, withPhotos: false });

    // The Folders tab lists the one folder scanned, with nothing to remove.
    await click(driver, await driver.findElement(By.xpath("//button[contains(@class,'tab')][contains(., 'Folders')]")));
    await driver.wait(until.elementLocated(By.css('.add-folders')), LONG, 'no Folders tab');
    assert.deepEqual(await texts(driver, '.add-folders-item .mono'), [folder]);
    assert.deepEqual(await texts(driver, '.add-folders-remove'), []);
    await screenshots(driver, 'results-folders');
  });

  test('Stop during the scan of a larger folder returns home and leaves no results', { timeout: 600000 }, async () => {
    const driver = session.driver;
    const before = await regroupNow(driver, 28);
    const folder = makePhotoFolder(session.home, 'many', 200);
    await driver.findElement(By.css('.summary .btn-ghost')).click();
    await recordRequests(driver);
    await chooseFolders(driver, [folder]);
    await driver.wait(until.elementLocated(By.css('main.scanning')), LONG);
    await driver.findElement(By.css('main.scanning .btn-quiet')).click();
    await driver.wait(until.elementLocated(By.css('main.home')), LONG);

    // The native side stops at its next file and keeps the records of the scan before.
    const scan = async () => (await recordedCommands(driver)).find((c) => c.cmd === 'scan_folder');
    await driver.wait(async () => (await scan()).reply !== 'pending', LONG, 'the scan did not end');
    assert.deepEqual((await scan()).reply, { error: 'cancelled' });
    assert.ok((await recordedCommands(driver)).some((c) => c.cmd === 'cancel_scan'));
    assert.equal((await regroupNow(driver, 28)).total_files, before.total_files);
    // What the page would make of the scan's answer (an error line, the results) is on screen once
    // it has nothing left in flight.
    await settled(driver);
    assert.equal((await driver.findElements(By.css('main.home'))).length, 1);
    assert.deepEqual(await texts(driver, 'main.home .error'), []);
    await screenshots(driver, 'home-again');
  });

  test('photos a scan could not read are counted on the results, listed by name, and left out of the days', { timeout: 600000 }, async () => {
    const driver = session.driver;
    const folder = makePhotoFolder(session.home, 'small', 3);
    // A copy cut short half way, and a file that only has a photo's name.
    const photo = readFileSync(join(folder, 'IMG_5000.jpg'));
    writeFileSync(join(folder, 'cut.jpg'), photo.subarray(0, photo.length / 2));
    writeFileSync(join(folder, 'notes.jpg'), 'not a photo');
    // A photo whose name is not text (Latin-1 bytes), and one in a folder whose name is not.
    const bytes = (name) => Buffer.concat([Buffer.from(folder + '/'), Buffer.from(name, 'latin1')]);
    copyFileSync(join(folder, 'IMG_5000.jpg'), bytes('café.jpg'));
    mkdirSync(bytes('Décembre'));
    copyFileSync(join(folder, 'IMG_5000.jpg'), Buffer.concat([bytes('Décembre'), Buffer.from('/x.jpg')]));
    await scanFolders(driver, [folder]);
    const line = 'main.results > p.notice.unanalysed';
    await driver.wait(until.elementLocated(By.css(line)), LONG, 'no line for the photos not read');
    assert.deepEqual(await texts(driver, line), [
      '2 photos could not be read (damaged or too large) and are left out of the checks.',
      '2 photos are left out of the checks: their file or folder names are not valid text.',
    ]);
    for (const toggle of await driver.findElements(By.css(`${line} button`))) await click(driver, toggle);
    await driver.wait(async () => (await count(driver, '.unanalysed-list li')) === 4, LONG, 'the lists did not open');
    const lists = await driver.executeScript(
      `return [...document.querySelectorAll('.unanalysed-list')].map((ul) => [...ul.querySelectorAll('li')].map((li) => li.title).sort())`,
    );
    assert.deepEqual(lists, [
      [join(folder, 'cut.jpg'), join(folder, 'notes.jpg')],
      [join(folder, 'D\uFFFDcembre', 'x.jpg'), join(folder, 'caf\uFFFD.jpg')],
    ]);
    await screenshots(driver, 'results-unread');
    // The Gallery's days count the three photos that were read.
    const facts = await texts(driver, '.day .day-facts');
    assert.equal(facts.reduce((n, f) => n + Number.parseInt(f, 10), 0), 3, facts.join(' | '));
  });
  // The same shot under one name in two folders, as a camera card and its backup hold it: the
  // group says each copy's folder, and so does its trash confirmation.
  test('copies that share a file name show their folders', { timeout: 600000 }, async () => {
    const driver = session.driver;
    const review = makePhotoFolder(join(session.home, 'originals'), 'review');
    const folder = join(session.home, 'same names');
    for (const sub of ['camera', 'backup']) {
      mkdirSync(join(folder, sub), { recursive: true });
      copyFileSync(join(review, 'harbour.jpg'), join(folder, sub, 'IMG_0001.jpg'));
    }
    copyFileSync(join(review, 'harbour small.jpg'), join(folder, 'camera', 'IMG_0002.jpg'));
    await click(driver, await find(driver, '.summary .btn-ghost'));
    await scanFolders(driver, [folder]);
    await click(driver, await driver.findElement(By.xpath("//button[contains(@class,'tab')][starts-with(normalize-space(), 'Duplicates')]")));
    await find(driver, '.group-card .photo-card');
    const cards = () =>
      driver.executeScript(`return [...document.querySelectorAll('.group-card .photo-card')].map((c) =>
        [c.querySelector('.name').textContent, c.querySelector('.folder')?.textContent ?? null, c.querySelector('.folder')?.title ?? null]);`);
    // Shortened in the middle, so that the folder's own name still shows; whole on hover.
    const seen = (await cards()).sort();
    assert.deepEqual(
      seen.map(([name, , whole]) => [name, whole]),
      [
        ['IMG_0001.jpg', join(folder, 'backup')],
        ['IMG_0001.jpg', join(folder, 'camera')],
        ['IMG_0002.jpg', null],
      ],
    );
    assert.ok(seen[0][1].endsWith('/backup') && seen[1][1].endsWith('/camera') && seen[0][1].length <= 30, JSON.stringify(seen));
    await screenshots(driver, '54-same-name-group', [[1100, 760]]);
  });
});
