// The Gallery in the real window against the real native side: a folder of photos in four clear
// colours taken on three days (EXIF dates), with an exact copy on the first day, and a Pictures
// folder holding two more photos of the second day and one of a day the scan does not have.
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  By,
  Key,
  LONG,
  click,
  count,
  find,
  gone,
  imagesSettled,
  makePhotoFolder,
  openDuplicates,
  openTab,
  pressKeys,
  programSession,
  scanFolders,
  screenshots,
  texts,
  trashGroupOf,
  until,
} from './program.mjs';

const session = programSession();

// The page's byte sizes in English: decimal units, one fraction digit below 100.
function size(bytes) {
  const units = ['byte', 'kilobyte', 'megabyte', 'gigabyte'];
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < 3) {
    value /= 1000;
    unit += 1;
  }
  const digits = unit === 0 || value >= 100 ? 0 : 1;
  return new Intl.NumberFormat('en', { style: 'unit', unit: units[unit], maximumFractionDigits: digits }).format(value);
}

function bytesOf(folder, names) {
  return names.reduce((sum, name) => sum + statSync(join(folder, name)).size, 0);
}

const tabCount = async (driver, name) =>
  (
    await driver.findElement(
      By.xpath(`//button[contains(@class, 'tab')][starts-with(normalize-space(), '${name}')]//span[contains(@class, 'count')]`),
    )
  ).getText();

async function openCard(driver, label) {
  const card = await driver.findElement(By.xpath(`//li[contains(@class, 'day')][.//span[@class='day-label'][normalize-space()='${label}']]`));
  await click(driver, await card.findElement(By.css('.day-open')));
  return driver.wait(until.elementLocated(By.css('[role="dialog"] .review-grid')), LONG);
}

async function closeWithEscape(driver, css) {
  await pressKeys(driver, [Key.ESCAPE]);
  await gone(driver, css);
}

test('the Gallery of a scanned folder: days, colours, the selection, a day grid with the viewer, the Pictures include', { timeout: 600000 }, async () => {
  const driver = session.driver;
  const pictures = join(session.home, 'Pictures');
  const folder = makePhotoFolder(session.home, 'gallery', pictures);
  await scanFolders(driver, [folder]);
  await driver.wait(until.elementLocated(By.css('.days .day-list .day')), LONG);

  // Three days with their counts and sizes, oldest first.
  const may1 = ['red-1.jpg', 'red-1 copy.jpg', 'red-2.jpg', 'blue-1.jpg'];
  const may2 = ['green-1.jpg', 'green-2.jpg'];
  const may3 = ['yellow-1.jpg', 'blue-2.jpg'];
  assert.deepEqual(await texts(driver, '.day-label'), ['Wednesday, May 1, 2024', 'Thursday, May 2, 2024', 'Friday, May 3, 2024']);
  assert.deepEqual(await texts(driver, '.day-facts'), [
    `4 photos · ${size(bytesOf(folder, may1))}`,
    `2 photos · ${size(bytesOf(folder, may2))}`,
    `2 photos · ${size(bytesOf(folder, may3))}`,
  ]);
  await imagesSettled(driver);
  assert.equal(
    await driver.executeScript("return [...document.querySelectorAll('.day-covers img')].filter((i) => i.naturalWidth > 0).length"),
    8,
    'every cover shows its thumbnail',
  );

  // One card per colour, in the order of the bins.
  await click(driver, await driver.findElement(By.css('.days-bar .btn-tint')));
  await driver.wait(until.elementLocated(By.css('.day-colour')), LONG);
  assert.deepEqual(await texts(driver, '.day-label'), ['Red', 'Yellow', 'Green', 'Blue']);
  assert.deepEqual(
    (await texts(driver, '.day-facts')).map((f) => f.split(' · ')[0]),
    ['3 photos', '1 photo', '2 photos', '2 photos'],
  );
  await screenshots(driver, 'gallery-colours');
  await click(driver, await driver.findElement(By.css('.days-bar .btn-tint')));
  await gone(driver, '.day-colour');

  // Selecting the second day narrows the Duplicates tab to it: the copy lies on the first day.
  assert.equal(await tabCount(driver, 'Duplicates'), '1');
  const check = await driver.findElement(By.xpath("//li[contains(@class, 'day')][.//span[normalize-space()='Thursday, May 2, 2024']]//button[contains(@class, 'day-check')]"));
  await click(driver, check);
  await driver.wait(async () => (await tabCount(driver, 'Duplicates')) === '0', LONG, 'the selection did not narrow Duplicates');
  assert.equal((await texts(driver, '.days-hint'))[0], '1 day selected');
  await click(driver, await driver.findElement(By.xpath("//div[@class='days-bar']//button[normalize-space()='Clear']")));
  await driver.wait(async () => (await tabCount(driver, 'Duplicates')) === '1', LONG, 'Clear did not widen Duplicates');

  // A day opens its grid; a photo opens in the viewer over it; Escape closes one layer at a time.
  const grid = await openCard(driver, 'Wednesday, May 1, 2024');
  assert.deepEqual((await texts(driver, '.review-name')).sort(), [...may1].sort());
  const first = (await texts(driver, '.review-name'))[0];
  await click(driver, await grid.findElement(By.css('.review-cell')));
  await driver.wait(until.elementLocated(By.css('.lightbox')), LONG);
  assert.equal((await texts(driver, '.lightbox-name'))[0], first);
  await closeWithEscape(driver, '.lightbox');
  assert.equal(await count(driver, '[role="dialog"] .review-grid'), 1);
  await closeWithEscape(driver, '[role="dialog"]');

  // The Pictures folder: its two photos of the second day join that day.
  const include = await driver.findElement(By.css('.days-bar .btn-photos'));
  assert.equal(await include.getText(), 'Show Pictures for these dates');
  await click(driver, include);
  await gone(driver, '.days-bar .btn-photos');
  assert.deepEqual(await texts(driver, '.day-facts'), [
    `4 photos · ${size(bytesOf(folder, may1))}`,
    `2 photos · ${size(bytesOf(folder, may2))} · +2 in Pictures`,
    `2 photos · ${size(bytesOf(folder, may3))}`,
  ]);
  await openCard(driver, 'Thursday, May 2, 2024');
  // The scan's photos of that day come first, then those of the Pictures folder.
  const names = await texts(driver, '.review-name');
  assert.deepEqual([names.slice(0, 2).sort(), names.slice(2).sort()], [may2, ['park-1.jpg', 'park-2.jpg']]);
  // In compare mode the mark inside a cell picks the photo and opens nothing.
  await click(driver, await driver.findElement(By.xpath("//div[@role='dialog']//button[normalize-space()='Compare']")));
  const mark = await driver.findElement(By.css('.review-pick'));
  await mark.click();
  assert.equal(await mark.getAttribute('aria-pressed'), 'true');
  assert.equal(await count(driver, '.lightbox'), 0);
  await screenshots(driver, 'gallery-grid');
  // Two picks compared: counted as photos compared, not as a group.
  await (await driver.findElements(By.css('.review-pick')))[1].click();
  await click(driver, await driver.findElement(By.css('[role="dialog"] .modal-actions .btn-primary')));
  await driver.wait(until.elementLocated(By.css('.compare-view')), LONG, 'the compare view did not open');
  assert.deepEqual(await texts(driver, '.compare-count, .compare-zoom'), ['Comparing 2 photos', '100%']);
  await closeWithEscape(driver, '.compare-view');
  await closeWithEscape(driver, '[role="dialog"]');

  // The day view with one day selected.
  await click(driver, await driver.findElement(By.css('.day-list > li .day-check')));
  await driver.wait(until.elementLocated(By.css('.day.on')), LONG);
  await screenshots(driver, 'gallery-days');
});

test('the Gallery follows the photos held: a move, its Undo, another move and the Empty after it', { timeout: 600000 }, async () => {
  const driver = session.driver;
  // A folder of its own, scanned from the home screen.
  if ((await count(driver, 'main.results')) > 0) await click(driver, await find(driver, '.summary .btn-ghost'));
  const parent = join(session.home, 'again');
  await scanFolders(driver, [makePhotoFolder(parent, 'gallery', join(parent, 'Pictures'))]);
  // The first day's photo count and the colour view's red count.
  const counts = async () => {
    await openTab(driver, 'Gallery');
    await find(driver, '.days .day-list .day');
    const day = (await texts(driver, '.day-facts'))[0].split(' · ')[0];
    await click(driver, await driver.findElement(By.css('.days-bar .btn-tint')));
    await find(driver, '.day-colour');
    const red = (await texts(driver, '.day-facts'))[0].split(' · ')[0];
    await click(driver, await driver.findElement(By.css('.days-bar .btn-tint')));
    await gone(driver, '.day-colour');
    return [day, red];
  };
  const settle = (want) => driver.wait(async () => JSON.stringify(await counts()) === JSON.stringify(want), LONG, `the Gallery did not show ${want}`);
  assert.deepEqual(await counts(), ['4 photos', '3 photos']);

  // The exact copy of the first day goes to the trash, and comes back with Undo.
  const move = async () => {
    await openDuplicates(driver);
    await trashGroupOf(driver, 'red-1.jpg');
    await click(driver, await find(driver, '.modal-actions .btn-danger'));
    await find(driver, '.toast');
  };
  await move();
  await settle(['3 photos', '2 photos']);
  await click(driver, await find(driver, '.toast-undo'));
  await gone(driver, '.toast');
  await settle(['4 photos', '3 photos']);

  // Moved again and emptied for good: the Gallery counts it no more.
  await move();
  await click(driver, await find(driver, '.topbar .trash-link:has(.count)'));
  await click(driver, await find(driver, '.summary .btn-danger'));
  await click(driver, await (await find(driver, '.modal[role=dialog]')).findElement(By.css('.btn-danger')));
  await find(driver, 'main.results .empty');
  await click(driver, await find(driver, '.summary .btn-ghost'));
  await settle(['3 photos', '2 photos']);
});
