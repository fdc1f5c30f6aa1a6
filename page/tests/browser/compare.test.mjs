// The compare view on its own in Chromium, against the fake host: panes and pages, the shared
// zoom and pan, the keys, keeping, detail answers kept per path for the view's life, and images
// that fail to load.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { componentEnv } from './harness.mjs';
import { drawAssets, photo, reviewEntry, shownPath, transformOf } from './review_images.mjs';

const env = componentEnv(reviewEntry);

const five = ['a', 'b', 'c', 'd', 'e'].map((n) => photo(`${n}.jpg`));

const noDetail = { detail_preview: { error: 'no detail' } };

async function openCompare({ photos = five, indices, kept, keeping = false, answers = noDetail }) {
  const opened = await env.open({ answers });
  await drawAssets(opened.page);
  await opened.page.evaluate((p) => window.component.mountCompare(p), { photos, indices, kept, keeping });
  await opened.page.locator('.compare-view').waitFor();
  const { page } = opened;
  return {
    ...opened,
    events: () => page.evaluate(() => window.__reviewEvents),
    names: () => page.locator('.pane-foot .mono:first-child').allTextContents(),
    chip: (n) => page.locator('.compare-layout .chip').nth(n === 2 ? 0 : 1),
    pager: () => page.locator('.compare-pages .mono').textContent(),
    next: () => page.getByRole('button', { name: 'Next' }),
    previous: () => page.getByRole('button', { name: 'Previous' }),
    zoomText: () => page.locator('.compare-zoom').textContent(),
  };
}

test('three photos: two panes, "4" disabled, pages 1 / 2 and 2 / 2; two photos have no pager', async () => {
  const c = await openCompare({ indices: [0, 2, 4] });
  const { page } = c;
  assert.equal(await page.locator('.compare-count').textContent(), 'Comparing 3 photos');
  assert.equal(await page.locator('.compare-grid').getAttribute('class'), 'compare-grid cols-2');
  assert.equal(await c.chip(2).getAttribute('class'), 'chip on');
  assert.equal(await c.chip(4).isDisabled(), true);
  assert.deepEqual(await c.names(), ['a.jpg', 'c.jpg']);
  assert.equal(await c.pager(), '1 / 2');
  assert.equal(await c.previous().isDisabled(), true);
  await c.next().click();
  assert.equal(await c.pager(), '2 / 2');
  assert.deepEqual(await c.names(), ['e.jpg']);
  assert.equal(await c.next().isDisabled(), true);
  // Without keeping: the plain hint and no keep button; Enter and double-clicks keep nothing.
  assert.equal(await page.locator('.compare-hint').textContent(), 'Zoom moves every pane at once. Arrows to move.');
  assert.equal(await page.locator('.compare-foot .btn-primary').count(), 0);
  await page.keyboard.press('Enter');
  await page.locator('.pane').dblclick();
  assert.deepEqual(await c.events(), []);

  // Two photos, one of them an index without a photo: one pane, no pager.
  await page.evaluate((p) => window.component.mountCompare(p), { photos: five, indices: [1, 9] });
  assert.deepEqual(await c.names(), ['b.jpg']);
  assert.equal(await page.locator('.compare-pages').count(), 0);
  assert.equal(await c.chip(4).isDisabled(), true);
  await c.close();
});

test('four or more open with four panes; choosing 2 shows the first page and keeps the zoom', async () => {
  const c = await openCompare({ indices: [0, 1, 2, 3, 4] });
  const { page } = c;
  assert.equal(await page.locator('.compare-grid').getAttribute('class'), 'compare-grid cols-4');
  assert.deepEqual(await c.names(), ['a.jpg', 'b.jpg', 'c.jpg', 'd.jpg']);
  assert.equal(await c.pager(), '1 / 2');
  await c.next().click();
  assert.deepEqual(await c.names(), ['e.jpg']);
  await page.keyboard.press('+');
  await c.chip(2).click();
  assert.equal(await page.locator('.compare-grid').getAttribute('class'), 'compare-grid cols-2');
  assert.deepEqual(await c.names(), ['a.jpg', 'b.jpg']);
  assert.equal(await c.pager(), '1 / 3');
  assert.equal(await page.locator('.pane').first().getAttribute('class'), 'pane focused');
  assert.equal(await c.zoomText(), '140%');
  await c.close();
});

test('one zoom and one pan for every pane: steps, limits, wheel, drag at 1, Fit and 0', async () => {
  const c = await openCompare({ indices: [0, 1, 2, 3] });
  const { page } = c;
  const images = page.locator('.pane-stage img');
  const transforms = async () => Promise.all((await images.all()).map(transformOf));
  for (let i = 0; i < 6; i += 1) await page.getByRole('button', { name: 'Zoom in' }).click();
  assert.equal(await c.zoomText(), '753%');
  await page.keyboard.press('=');
  assert.equal(await c.zoomText(), '800%');
  await page.keyboard.press('+');
  assert.equal(await c.zoomText(), '800%');
  await page.keyboard.press('0');
  assert.equal(await c.zoomText(), '100%');
  await page.keyboard.press('-');
  assert.equal(await c.zoomText(), '100%');

  // A drag at zoom 1 moves every image alike.
  const grid = await page.locator('.compare-grid').boundingBox();
  const x = Math.round(grid.x + grid.width / 3);
  const y = Math.round(grid.y + grid.height / 3);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 25, y - 10);
  await page.mouse.move(x + 40, y - 15);
  await page.mouse.up();
  for (const t of await transforms()) assert.deepEqual(t, { x: 40, y: -15, zoom: 1 });
  // The wheel: one step of 1.12 per event, in by upward turns; zooming keeps the pan.
  await page.mouse.wheel(0, -3);
  await page.waitForFunction(() => document.querySelector('.compare-zoom').textContent === '112%');
  for (const t of await transforms()) assert.deepEqual(t, { x: 40, y: -15, zoom: 1.12 });
  await page.mouse.wheel(0, 250);
  await page.waitForFunction(() => document.querySelector('.compare-zoom').textContent === '100%');
  await page.getByRole('button', { name: 'Fit' }).click();
  for (const t of await transforms()) assert.deepEqual(t, { x: 0, y: 0, zoom: 1 });
  await c.close();
});

test('arrows move the focus within the page; Enter, the button and a double-click keep; Escape closes', async () => {
  const c = await openCompare({ indices: [4, 2, 0], kept: 2, keeping: true });
  const { page } = c;
  const panes = page.locator('.pane');
  assert.equal(await page.locator('.compare-hint').textContent(), 'Zoom moves every pane at once. Arrows to move, Enter to keep.');
  assert.equal(await panes.nth(1).getAttribute('class'), 'pane keep');
  assert.equal(await panes.nth(1).locator('.pane-badge').textContent(), 'Kept');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await panes.nth(0).getAttribute('class'), 'pane focused');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  // The last pane of the page: no further, and no turn of the page.
  assert.equal(await panes.nth(1).getAttribute('class'), 'pane focused keep');
  assert.equal(await c.pager(), '1 / 2');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Enter');
  assert.equal(await panes.nth(0).getAttribute('class'), 'pane focused keep');
  assert.equal(await page.locator('.pane-badge').count(), 1);
  await panes.nth(1).dblclick();
  assert.equal(await panes.nth(1).getAttribute('class'), 'pane focused keep');
  await c.next().click();
  await page.getByRole('button', { name: 'Keep this one' }).click();
  assert.deepEqual(await c.events(), [
    { name: 'keep', value: 4 },
    { name: 'keep', value: 2 },
    { name: 'keep', value: 0 },
  ]);

  // Keys typed into a text field are the field's.
  await page.evaluate(() => {
    const input = document.createElement('input');
    document.body.append(input);
    input.focus();
  });
  await page.keyboard.press('Escape');
  await page.keyboard.press('+');
  assert.equal(await c.zoomText(), '100%');
  await page.locator('.compare-bar').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('Escape');
  assert.deepEqual((await c.events()).at(-1), { name: 'close' });
  await c.close();
});

test('one cursor: Tab, the arrows and a click move the mark the keys act on; Enter and Space keep that pane', async () => {
  const c = await openCompare({ indices: [0, 1, 2, 3], kept: 0, keeping: true });
  const { page } = c;
  const panes = page.locator('.pane');
  // The pane marked as current, and whether it is the one with the keyboard focus.
  const mark = () =>
    page.evaluate(() => {
      const marked = [...document.querySelectorAll('.pane.focused')];
      const all = [...document.querySelectorAll('.pane')];
      return { at: marked.map((p) => all.indexOf(p)), hasFocus: marked.length === 1 && marked[0] === document.activeElement };
    });
  assert.deepEqual(await mark(), { at: [0], hasFocus: false });
  // Tab through the bar to the third pane: it becomes the current one, and Enter keeps it.
  await page.locator('.compare-bar .chip').last().focus();
  for (let i = 0; i < 3; i += 1) await page.keyboard.press('Tab');
  assert.deepEqual(await mark(), { at: [2], hasFocus: true });
  await page.keyboard.press('Enter');
  assert.deepEqual((await c.events()).at(-1), { name: 'keep', value: 2 });
  // The arrows take the focus along; Space keeps the pane that has it.
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await mark(), { at: [3], hasFocus: true });
  await page.keyboard.press(' ');
  assert.deepEqual((await c.events()).at(-1), { name: 'keep', value: 3 });
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.deepEqual(await mark(), { at: [1], hasFocus: true });
  // Shift+Tab back to the first pane, then a click on the last: the mark follows each.
  await page.keyboard.press('Shift+Tab');
  assert.deepEqual(await mark(), { at: [0], hasFocus: true });
  await panes.nth(3).click();
  assert.deepEqual(await mark(), { at: [3], hasFocus: true });
  // Focus on a bar button: the mark stays where it was, and Enter still keeps that pane.
  await page.getByRole('button', { name: 'Fit' }).focus();
  assert.deepEqual(await mark(), { at: [3], hasFocus: false });
  await page.keyboard.press('Enter');
  assert.deepEqual((await c.events()).at(-1), { name: 'keep', value: 3 });
  // Space on a bar button keeps the marked pane as Enter does, and does not press the button.
  await page.keyboard.press('+');
  await panes.nth(1).click();
  await page.getByRole('button', { name: 'Fit' }).focus();
  await page.keyboard.press(' ');
  assert.equal(await c.zoomText(), '140%');
  assert.deepEqual((await c.events()).at(-1), { name: 'keep', value: 1 });
  await c.close();
});

test('a page button disabled by its own press hands the focus to the marked pane, where Space keeps it', async () => {
  const c = await openCompare({ indices: [0, 1, 2, 3, 4], kept: 0, keeping: true });
  const { page } = c;
  const focus = () =>
    page.evaluate(() => {
      const at = document.activeElement;
      return { pane: [...document.querySelectorAll('.pane')].indexOf(at), marked: at?.classList.contains('focused') ?? false, name: at?.getAttribute('aria-label') };
    });
  await c.chip(2).click();
  // A page button that stays enabled keeps the focus.
  await c.next().click();
  assert.equal(await c.pager(), '2 / 3');
  assert.deepEqual(await focus(), { pane: -1, marked: false, name: 'Next' });
  await c.next().click();
  assert.equal(await c.pager(), '3 / 3');
  assert.equal(await c.next().isDisabled(), true);
  assert.deepEqual(await focus(), { pane: 0, marked: true, name: null });
  await page.keyboard.press(' ');
  assert.deepEqual((await c.events()).at(-1), { name: 'keep', value: 4 });
  await c.close();
});

test('detail answers: asked once per pass for the shown photos, kept by path, late ones dropped', async () => {
  const c = await openCompare({ indices: [0, 1, 2], answers: { detail_preview: { hold: true } } });
  const { page, fake } = c;
  const asked = async () => (await fake.calls()).map((x) => x.args.path.replace('/photos/', ''));
  const shown = async () => Promise.all((await page.locator('.pane-stage img').all()).map(shownPath));
  assert.deepEqual(await asked(), ['a.jpg', 'b.jpg']);
  // Turned before the answers came: those answers belong to a pass that has ended.
  await c.next().click();
  assert.deepEqual(await asked(), ['a.jpg', 'b.jpg', 'c.jpg']);
  await fake.settle('detail_preview', { ok: '/details/a-3000x2000.jpg' });
  await fake.settle('detail_preview', { ok: '/details/b-3000x2000.jpg' });
  await fake.settle('detail_preview', { ok: '/details/c-3000x2000.jpg' });
  await page.waitForFunction(() => document.querySelector('.pane-stage img').src.includes('details'));
  assert.deepEqual(await shown(), ['/details/c-3000x2000.jpg']);
  await c.previous().click();
  assert.deepEqual(await shown(), ['/previews/a.jpg-1600x1200.jpg', '/previews/b.jpg-1600x1200.jpg']);
  assert.deepEqual(await asked(), ['a.jpg', 'b.jpg', 'c.jpg', 'a.jpg', 'b.jpg']);
  await fake.settle('detail_preview', { ok: '/details/a-3000x2000.jpg' });
  await fake.settle('detail_preview', { error: 'no embedded rendition' });
  await page.waitForFunction(() => document.querySelector('.pane-stage img').src.includes('details'));
  assert.deepEqual(await shown(), ['/details/a-3000x2000.jpg', '/previews/b.jpg-1600x1200.jpg']);
  // c.jpg's answer is kept: not asked again.
  await c.next().click();
  assert.deepEqual(await shown(), ['/details/c-3000x2000.jpg']);
  assert.equal((await fake.calls()).length, 5);
  assert.deepEqual(c.errors, []);
  await c.close();
});

test('an image that fails to load marks its photo for as long as the view is open', async () => {
  const photos = [photo('a.jpg'), photo('broken.jpg')];
  const c = await openCompare({ photos, indices: [0, 1], answers: { detail_preview: { hold: true } } });
  const { page, fake } = c;
  await page.locator('.pane-warn').waitFor();
  assert.equal(await page.locator('.pane').nth(1).locator('.pane-warn').textContent(), 'This picture could not be loaded.');
  assert.equal(await page.locator('.pane-warn').count(), 1);
  // A detail image that loads later does not take the warning away.
  await fake.settle('detail_preview', { ok: '/details/a-3000x2000.jpg' });
  await fake.settle('detail_preview', { ok: '/details/fine-3000x2000.jpg' });
  await page.waitForFunction(() => document.querySelectorAll('.pane-stage img')[1].src.includes('fine'));
  assert.equal(await page.locator('.pane').nth(1).locator('.pane-warn').count(), 1);
  await c.close();
});
