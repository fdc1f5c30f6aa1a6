// The window started where it cannot keep what the page stores: its data folder is a file. The
// page shows all the same, says that its settings will not be kept, and the commands that need the
// data folder answer their errors.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { By, closeProgram, dialog, driverSession, find, gone, openProgram, request, screenshots, textOf } from './program.mjs';

const session = driverSession();

test('a data folder that is a file: the page shows and says its settings will not be kept', { timeout: 300000 }, async () => {
  mkdirSync(join(session.home, 'data'), { recursive: true });
  writeFileSync(join(session.home, 'data', 'app.pelvor.desktop'), 'a file where the data folder should be');
  const photo = join(session.home, 'Pictures', 'beach.jpg');
  writeFileSync(photo, 'a photo');

  const driver = await openProgram(session.info);
  try {
    // Nothing was kept from before: the guide shows, over the page that says why.
    await (await dialog(driver, 'How Pelvor works')).findElement(By.css('.btn-primary')).click();
    await gone(driver, '[role=dialog]');
    const notice = await find(driver, '.storage-notice');
    assert.ok(await notice.isDisplayed());
    assert.equal(await textOf(driver, '.storage-notice > span'), 'Settings will not be kept after Pelvor closes: its data folder cannot be used.');
    assert.ok(await driver.findElement(By.css('main.home .dropzone')).isDisplayed());
    await screenshots(driver, 'i63-storage-not-kept');

    // What lives in the data folder answers its error; what does not, answers.
    assert.deepEqual(await request(driver, { op: 'invoke', cmd: 'list_trash', args: {} }), { ok: [] });
    assert.deepEqual(await request(driver, { op: 'invoke', cmd: 'trash_photos', args: { paths: [photo] } }), {
      error: 'Not a directory (os error 20)',
    });
    assert.deepEqual(await request(driver, { op: 'invoke', cmd: 'cache_usage', args: {} }), {
      ok: { previews_bytes: 0, previews_files: 0, scans_bytes: 0, scans_files: 0 },
    });

    await notice.findElement(By.css('.btn-ghost')).click();
    await gone(driver, '.storage-notice');
  } finally {
    await closeProgram(driver);
  }
  assert.equal(readFileSync(photo, 'utf8'), 'a photo');
});
