// The photo viewer, the compare view, the Duplicates keys and folders dragged in from another
// application, in the real window against the real native side.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import {
  By,
  Key,
  LONG,
  chooseFolders,
  click,
  commandAnswered,
  count,
  delayAsked,
  dropFolders,
  find,
  gone,
  makePhotoFolder,
  openDuplicates,
  openTab,
  pressKeys,
  programSession,
  recordedCommands,
  recordRequests,
  request,
  scanFolders,
  screenshot,
  screenshots,
  settled,
  textOf,
  texts,
  until,
  waitForResults,
  withHeldAnswers,
  withHeldDelays,
} from './program.mjs';

const session = programSession();

// The page's quiet moment before it regroups on arriving at the results (page/src/common/tuning.ts).
const REGROUP_DELAY_MS = 200;

const { ARROW_LEFT, ARROW_UP, ARROW_RIGHT, ARROW_DOWN, ENTER, ESCAPE, TAB } = Key;

const groupCard = (driver, label) =>
  driver.findElement(By.xpath(`//section[contains(@class,'group-card')][.//*[contains(@class,'group-label')][contains(., '${label}')]]`));

const cursorAt = (driver) =>
  driver.executeScript(`const marked = document.querySelectorAll('[data-cursor="true"]');
    if (marked.length !== 1) return marked.length;
    const card = marked[0].closest('.group-card');
    return { group: Number(card.dataset.group), name: marked[0].querySelector('.name').textContent };`);

describe('viewer, compare view, keys and drops in the real window', () => {
  let result;

  test('the viewer shows the RAW file’s detail rendition upright, zooms and steps with the keys', { timeout: 600000 }, async () => {
    const driver = session.driver;
    const folder = makePhotoFolder(session.home, 'viewer');
    await recordRequests(driver);
    await scanFolders(driver, [folder]);
    // The page asks once more for its groups, without the photos, a moment after the results show:
    // the test reads the groups once that answer is in.
    await commandAnswered(driver, 'regroup', (args) => args.withPhotos === false);
    result = (await request(driver, { op: 'invoke', cmd: 'regroup', args: { threshold: 28, days: null, withPhotos: true } })).ok;
    const raw = result.photos.find((p) => p.name === 'cliff.dng');
    await driver.findElement(By.xpath("//button[contains(@class,'tab')][contains(., 'Duplicates')]")).click();
    await driver.wait(until.elementLocated(By.css('.group-card')), LONG, 'no group cards');

    // Every source the viewer's image takes, in order.
    await driver.executeScript(`window.__sources = [];
      new MutationObserver(() => {
        const img = document.querySelector('.lightbox-stage img');
        const src = img && img.getAttribute('src');
        if (src && window.__sources[window.__sources.length - 1] !== src) window.__sources.push(src);
      }).observe(document.getElementById('root'), { subtree: true, childList: true, attributes: true });`);
    const pair = await groupCard(driver, 'raw + JPEG of one shot');
    const expand = await pair.findElement(By.css('.photo-card .expand'));
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" }); arguments[0].focus()', expand);
    await pressKeys(driver, [ENTER]);
    await driver.wait(until.elementLocated(By.css('.lightbox .lightbox-counter')), LONG, 'the viewer did not open');
    assert.deepEqual(await texts(driver, '.lightbox-counter'), ['1 / 2']);
    assert.deepEqual(await texts(driver, '.lightbox-name'), ['cliff.dng']);

    // The preview first, then the detail rendition of the RAW file: its embedded picture, stored
    // 1600 × 1200 on its side, shown upright at full size.
    const loaded = () =>
      driver.executeScript(`const img = document.querySelector('.lightbox-stage img');
        return img && img.complete && img.naturalWidth > 0 ? [img.getAttribute('src'), img.naturalWidth, img.naturalHeight] : null;`);
    await driver.wait(async () => {
      const now = await loaded();
      return now && decodeURIComponent(now[0]) !== `asset://localhost/${raw.preview}`;
    }, LONG, 'the detail rendition did not replace the preview');
    const [src, width, height] = await loaded();
    const sources = (await driver.executeScript('return window.__sources')).map(decodeURIComponent);
    assert.equal(sources[0], `asset://localhost/${raw.preview}`);
    assert.equal(sources.at(-1), decodeURIComponent(src));
    assert.match(decodeURIComponent(src), /\/previews\/[0-9a-f]{64}\.jpg$/);
    assert.deepEqual([width, height], [1200, 1600]);

    await screenshots(driver, 'viewer-fitted');

    // Zoom from the keyboard: the level follows the image's own pixels.
    const fitted = (await texts(driver, '.zoom-level'))[0];
    // Two presses of the zoom-in button (the keys' zoom steps are tested in the browser).
    for (let i = 0; i < 2; i++) await click(driver, await driver.findElement(By.css('.lightbox-bar [aria-label="Zoom in"]')));
    await driver.wait(async () => (await count(driver, '.lightbox-stage.zoomed')) === 1, LONG, 'the viewer did not zoom');
    const transform = await driver.executeScript('return document.querySelector(".lightbox-stage img").style.transform');
    assert.match(transform, /scale\(1\.96\)/);
    const percent = (p) => Number(p.replace(/\D/g, ''));
    assert.ok(Math.abs(percent((await texts(driver, '.zoom-level'))[0]) - percent(fitted) * 1.96) <= 1);
    await screenshots(driver, 'viewer-zoomed');

    // Stepping through the group, round to its start.
    await pressKeys(driver, ['0', ARROW_RIGHT]);
    assert.deepEqual(await texts(driver, '.lightbox-name'), ['cliff.jpg']);
    assert.deepEqual(await texts(driver, '.lightbox-counter'), ['2 / 2']);
    await pressKeys(driver, [ARROW_RIGHT]);
    assert.deepEqual(await texts(driver, '.lightbox-name'), ['cliff.dng']);
    await pressKeys(driver, [ESCAPE]);
    await gone(driver, '.lightbox');
  });

  test('the compare view keeps another photo with Enter, and the Duplicates tab follows', { timeout: 600000 }, async () => {
    const driver = session.driver;
    const beach = await groupCard(driver, 'exact duplicates');
    await click(driver, await beach.findElement(By.xpath(".//button[contains(., 'Compare')]")));
    await driver.wait(until.elementLocated(By.css('.compare-view')), LONG, 'the compare view did not open');
    assert.deepEqual(await texts(driver, '.compare-count'), ['Comparing 4 photos']);
    assert.equal(await driver.findElement(By.css('.compare-grid')).getAttribute('class'), 'compare-grid cols-4');
    await screenshots(driver, 'compare-four');

    const names = await texts(driver, '.pane-foot .mono:first-child');
    await pressKeys(driver, [ARROW_RIGHT, ENTER]);
    assert.deepEqual(await texts(driver, '.pane.keep .pane-foot .mono:first-child'), [names[1]]);
    // Tab to the third pane: the pane with the focus is the one marked current, and Enter keeps it.
    const focusedPane = () =>
      driver.executeScript(`const panes = [...document.querySelectorAll('.pane')];
        return { focus: panes.indexOf(document.activeElement), marked: panes.flatMap((p, i) => (p.classList.contains('focused') ? [i] : [])) };`);
    for (let tabs = 0; tabs < 12 && (await focusedPane()).focus !== 2; tabs += 1) await pressKeys(driver, [TAB]);
    assert.deepEqual(await focusedPane(), { focus: 2, marked: [2] });
    await screenshots(driver, 'compare-focused', [[1100, 760]]);
    await pressKeys(driver, [ENTER]);
    assert.deepEqual(await texts(driver, '.pane.keep .pane-foot .mono:first-child'), [names[2]]);
    await pressKeys(driver, [ESCAPE]);
    await gone(driver, '.compare-view');
    assert.deepEqual(await texts(driver, `[data-group="${await beach.getAttribute('data-group')}"] .photo-card.keep .name`), [names[2]]);
  });

  test('the arrow keys walk the groups in the order shown and "t" trashes one through the confirmation', { timeout: 600000 }, async () => {
    const driver = session.driver;
    await recordRequests(driver);
    // The first group on screen, then the next one below it.
    const order = await driver.executeScript(`return [...document.querySelectorAll('.group-card')].map((c) => Number(c.dataset.group));`);
    await pressKeys(driver, [ARROW_DOWN, ARROW_UP, ARROW_RIGHT]);
    const first = result.groups[order[0]];
    assert.deepEqual(await cursorAt(driver), { group: order[0], name: result.photos[first.indices[1]].name });
    await pressKeys(driver, [ARROW_DOWN, ARROW_LEFT]);
    const second = result.groups[order[1]];
    assert.deepEqual(await cursorAt(driver), { group: order[1], name: result.photos[second.indices[0]].name });

    await pressKeys(driver, ['t']);
    await driver.wait(until.elementLocated(By.css('.modal .review-grid')), LONG, 'no trash confirmation');
    const offered = await driver.executeScript(`return [...document.querySelectorAll('.modal .review-cell')].map((c) => c.title)`);
    const [kept] = await texts(driver, `[data-group="${order[1]}"] .photo-card.keep .name`);
    const members = second.indices.map((i) => result.photos[i]);
    assert.deepEqual(offered, members.filter((p) => p.name !== kept).map((p) => p.path));
    await driver.findElement(By.css('.modal .btn-danger')).click();
    await commandAnswered(driver, 'regroup');
    const moved = (await recordedCommands(driver)).find((c) => c.cmd === 'trash_photos');
    assert.deepEqual(moved.args, { paths: offered });
    assert.ok(moved.reply.ok, `the move failed: ${JSON.stringify(moved.reply)}`);
    await driver.wait(async () => (await count(driver, '.group-card')) === result.groups.length - 1, LONG);
  });

  test('a photo enlarged as the results appear stays in the viewer when the next view arrives', { timeout: 600000 }, async () => {
    const driver = session.driver;
    const folder = makePhotoFolder(join(session.home, 'at-once'), 'review');
    await click(driver, await driver.findElement(By.xpath("//main[contains(@class,'results')]//button[normalize-space()='Scan a new project']")));
    // The page regroups a moment (200 ms) after the results appear. Here that moment comes with the
    // key that opens the viewer, once the keys are being recorded, and the regroup's answer is held
    // until the viewer is open: whatever the machine's speed, the view it brings arrives under the
    // viewer, and the wait for the keys does not wait for the answer the test holds.
    await withHeldDelays(driver, [REGROUP_DELAY_MS], () =>
      withHeldAnswers(driver, { cmd: 'regroup', args: { withPhotos: false } }, async (regroup) => {
        await chooseFolders(driver, [folder]);
        await waitForResults(driver);
        await openDuplicates(driver);
        await delayAsked(driver, REGROUP_DELAY_MS);
        const expand = await driver.findElement(By.css('.group-card .photo-card .expand'));
        await driver.executeScript(
          `arguments[0].scrollIntoView({ block: "center" });
           arguments[0].focus();
           window.addEventListener('keydown', () => window.__delayHook.run(arguments[1]), { capture: true, once: true });`,
          expand,
          REGROUP_DELAY_MS,
        );
        const [enter] = await pressKeys(driver, [ENTER]);
        assert.deepEqual(
          enter.requests.filter((r) => r.cmd === 'regroup').map((r) => r.args.withPhotos),
          [false],
          'the regroup was not asked for while the keys were recorded',
        );
        await find(driver, '.lightbox');
        const [name] = await texts(driver, '.lightbox-name');

        await driver.wait(async () => (await regroup.answered()) === 1, LONG, 'no regroup answered');
        // The answer given to the page, which installs the view it brings before it is idle again.
        await regroup.release();
        await settled(driver);
        assert.deepEqual(await texts(driver, '.lightbox-name'), [name], 'the viewer closed when the next view arrived');
      }),
    );
    await pressKeys(driver, [ESCAPE]);
    await gone(driver, '.lightbox');
  });

  test('folders dragged in from another application start a scan of them', { timeout: 600000 }, async () => {
    const driver = session.driver;
    const folder = makePhotoFolder(session.home, 'review');
    await recordRequests(driver);
    const drop = await dropFolders(driver, [folder], () => screenshot(driver, 'drop-frame'));
    assert.deepEqual(drop, { status: 0, stderr: '' }, 'the drop was not accepted');
    await commandAnswered(driver, 'regroup');
    await waitForResults(driver);
    const scans = (await recordedCommands(driver)).filter((c) => c.cmd === 'scan_folder');
    assert.deepEqual(scans.map((c) => c.args), [{ paths: [folder] }]);
    assert.equal(scans[0].reply.ok, 10);
    assert.equal(await count(driver, '.app.dropping'), 0);
  });

  test('a file dragged in scans nothing: the results and the folders stay, and the window says only folders can be scanned', { timeout: 600000 }, async () => {
    const driver = session.driver;
    const folder = makePhotoFolder(join(session.home, 'dropped'), 'review');
    await click(driver, await find(driver, '.summary .btn-ghost'));
    await scanFolders(driver, [folder]);
    const summary = await textOf(driver, 'main.results .summary .text');
    await recordRequests(driver);
    const drop = await dropFolders(driver, [join(folder, 'beach.jpg')]);
    assert.deepEqual(drop, { status: 0, stderr: '' }, 'the drop was not accepted');
    await find(driver, 'p.notice.drop-notice');
    await settled(driver);
    assert.equal(await textOf(driver, 'p.notice.drop-notice span'), 'Only folders can be scanned: the dropped file was left out.');
    assert.deepEqual((await recordedCommands(driver)).filter((c) => c.cmd === 'scan_folder'), []);
    assert.equal(await textOf(driver, 'main.results .summary .text'), summary);
    await screenshots(driver, 'drop-files');
    await openTab(driver, 'Folders');
    assert.deepEqual(await texts(driver, '.add-folders-item .mono'), [folder]);
  });
});
