// The Overview in the real window against the real native side: a folder of photos whose EXIF
// data places them in France, Japan and Argentina, with camera models and dates in two years;
// then a review whose blur figure must be the Bad Shot tab's.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  By,
  Key,
  LONG,
  click,
  find,
  makePhotoFolder,
  openTab,
  painted,
  pressKeys,
  programSession,
  scanFolders,
  screenshot,
  screenshots,
  setInnerSize,
  texts,
  until,
} from './program.mjs';

const session = programSession();

// Label and value of each bar of the panel under `heading`.
async function bars(driver, heading) {
  return driver.executeScript(
    `const panel = [...document.querySelectorAll('.stats .panel')].find((p) => p.querySelector('h2')?.textContent === arguments[0]);
     return panel ? [...panel.querySelectorAll('.bars li')].map((li) =>
       [li.querySelector('.bar-label').textContent, li.querySelector('.bar-value').textContent]) : null;`,
    heading,
  );
}

test('the Overview of a scanned folder: figures, ring, the three countries on the map, formats, devices and years', { timeout: 600000 }, async () => {
  const driver = session.driver;
  // Seven photos: two in Paris and an exact copy of one, two in Kyoto, one in Mendoza, one
  // without a position. Four by "Lumix G9", three by "Pixel 8"; three in 2023, four in 2024.
  const folder = makePhotoFolder(session.home, 'places');
  await scanFolders(driver, [folder]);

  const tab = await driver.wait(until.elementLocated(By.xpath("//button[contains(@class, 'tab')][normalize-space()='Overview']")), LONG);
  await click(driver, tab);
  await driver.wait(until.elementLocated(By.css('.stats .worldmap')), LONG, 'the Overview did not show its map');

  assert.deepEqual(await texts(driver, '.kpi-label'), ['Photos scanned', 'Could be freed', 'Duplicate groups']);
  const [photos, freed, groups] = await texts(driver, '.kpi-value');
  assert.deepEqual([photos, groups], ['7', '1']);
  assert.match(freed, /^\d+(\.\d)? kB$/);
  // The copy is the one extra copy; nothing here is blurred.
  assert.deepEqual(await texts(driver, '.legend-value'), ['1', '0', '6']);
  assert.equal(await driver.findElements(By.css('svg.donut circle')).then((c) => c.length), 3);

  assert.deepEqual(await texts(driver, '.worldmap path.country.on title'), ['Argentina', 'France', 'Japan']);
  assert.equal((await texts(driver, '.map-caption'))[0], '3 countries · 6 located photos');

  assert.deepEqual(await bars(driver, 'By format'), [['JPG', '7']]);
  assert.deepEqual(await bars(driver, 'By device'), [
    ['Lumix G9', '4'],
    ['Pixel 8', '3'],
  ]);
  assert.deepEqual(await bars(driver, 'By year'), [
    ['2023', '3'],
    ['2024', '4'],
  ]);

  // Screenshots of both themes at both window sizes, taken when PELVOR_E2E_SHOTS names a folder.
  for (const [width, height] of [
    [1100, 760],
    [880, 600],
  ]) {
    await setInnerSize(driver, width, height);
    for (const theme of ['light', 'dark']) {
      await driver.executeScript('document.documentElement.dataset.theme = arguments[0];', theme);
      await painted(driver);
      await screenshot(driver, `overview-${theme}-${width}x${height}`);
      await driver.executeScript("document.querySelector('.worldmap').scrollIntoView({ block: 'start' });");
      await painted(driver);
      await screenshot(driver, `overview-map-${theme}-${width}x${height}`);
      await driver.executeScript('window.scrollTo(0, 0);');
    }
  }
});

test('the Overview counts as blurry the photos the Bad Shot tab lists under Blur, and Send offers the rest', { timeout: 600000 }, async () => {
  const driver = session.driver;
  // Three beach copies, a harbour and its smaller copy, a forest shot and its blurred copy (an
  // extra copy that is also a bad shot), a tower and its turned copy, and a lone photo.
  const folder = makePhotoFolder(session.home, 'review');
  // "Scan a new project" leads back home from the results of the test before.
  await click(driver, await find(driver, '.summary .btn-ghost'));
  await scanFolders(driver, [folder]);

  await openTab(driver, 'Bad Shot');
  await find(driver, '.blur-grid .cell');
  const filters = await driver.executeScript(`return [...document.querySelectorAll('.badshot-filter')].map((b) =>
    [b.textContent.replace(b.querySelector('.badshot-count').textContent, ''), Number(b.querySelector('.badshot-count').textContent)]);`);
  const blurred = Object.fromEntries(filters).Blur;
  assert.equal(blurred, 1, JSON.stringify(filters));
  await screenshots(driver, 'i56-badshot-en', [[1100, 760]]);

  await openTab(driver, 'Overview');
  await find(driver, '.stats .legend');
  const labels = await texts(driver, '.legend-label');
  const values = (await texts(driver, '.legend-value')).map(Number);
  assert.deepEqual(labels, ['Extra copies', 'Blurry', 'Everything else']);
  const [total] = (await texts(driver, '.kpi-value')).map(Number);
  // Of the five extra copies the blurred one counts as blurry, once.
  assert.deepEqual([total, ...values], [10, 4, blurred, 5]);
  await screenshots(driver, 'i56-overview-en', [[1100, 760]]);

  // The photos Send would open are the Overview's "Everything else".
  await click(driver, await driver.findElement(By.xpath(`//button[contains(@class,'trash-link')][normalize-space()='Send']`)));
  const note = await find(driver, '[role=dialog][aria-label="Send"] .project-mode-note');
  // The dialog is shown a frame after it is in the document: its text reads once it is.
  await driver.wait(until.elementIsVisible(note), LONG, 'the Send dialog did not show');
  assert.equal(await note.getText(), `Opens the ${values[2]} photos Pelvor suggests keeping that are not blurred, in GIMP, darktable, RawTherapee…`);
  await pressKeys(driver, [Key.ESCAPE]);
});
