// The photo viewer on its own in Chromium, against the fake host: zoom steps and limits, the
// wheel and double-click about the pointer, panning, the percent from the image's own pixels,
// the detail image replacing the preview only for the photo still shown, stepping and keeping.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { componentEnv } from './harness.mjs';
import { drawAssets, near, photo, reviewEntry, shownPath, transformOf } from './review_images.mjs';

const env = componentEnv(reviewEntry);

async function openViewer({ photos, at = 0, keeping = false, answers = { detail_preview: { error: 'no detail' } }, viewport }) {
  const opened = await env.open({ answers, viewport });
  await drawAssets(opened.page);
  await opened.page.evaluate((p) => window.component.mountViewer(p), { photos, at, keeping });
  await opened.page.locator('.lightbox').waitFor();
  const img = opened.page.locator('.lightbox-stage img');
  return {
    ...opened,
    img,
    events: () => opened.page.evaluate(() => window.__reviewEvents),
    zoomText: () => opened.page.locator('.zoom-level').textContent(),
    loaded: () => img.evaluate((el) => el.complete && el.naturalWidth > 0),
  };
}

test('keys step the zoom by 1.4 up to 8 and back; the buttons stop at the limits; 0 and Escape', async () => {
  const v = await openViewer({ photos: [photo('a.jpg')] });
  const { page, img } = v;
  const zoomIn = page.getByRole('button', { name: 'Zoom in' });
  const zoomOut = page.getByRole('button', { name: 'Zoom out' });
  assert.equal(await zoomOut.isDisabled(), true);
  for (let i = 0; i < 6; i += 1) await page.keyboard.press('+');
  assert.ok(near((await transformOf(img)).zoom, 1.4 ** 6), 'six steps ≈ 7.53');
  assert.equal(await page.locator('.lightbox-stage.zoomed').count(), 1);
  await page.keyboard.press('=');
  assert.equal((await transformOf(img)).zoom, 8);
  assert.equal(await zoomIn.isDisabled(), true);
  await page.keyboard.press('-');
  assert.ok(near((await transformOf(img)).zoom, 8 / 1.4), '"−" from 8 ≈ 5.71');
  // Out below 1 stops at 1, in the fitted place.
  for (let i = 0; i < 8; i += 1) await zoomOut.click({ force: true });
  assert.deepEqual(await transformOf(img), { x: 0, y: 0, zoom: 1 });
  assert.equal(await zoomOut.isDisabled(), true);
  await zoomIn.click();
  await page.keyboard.press('0');
  assert.deepEqual(await transformOf(img), { x: 0, y: 0, zoom: 1 });
  // One photo: no counter, no arrows, and the arrow keys do nothing.
  assert.equal(await page.locator('.lightbox-counter, .lightbox-nav').count(), 0);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Escape');
  assert.deepEqual(await v.events(), [{ name: 'close' }]);
  // The page beneath keeps still while the viewer is open, and scrolls again once it is gone.
  const overflow = () => page.evaluate(() => document.documentElement.style.overflow);
  assert.equal(await overflow(), 'hidden');
  await page.evaluate(() => window.component.unmount());
  assert.equal(await overflow(), '');
  await v.close();
});

test('the wheel zooms by e^(−deltaY/500) about the pointer; double-clicks; drags pan; the ground closes', async () => {
  const v = await openViewer({ photos: [photo('a.jpg')] });
  const { page, img } = v;
  const stage = await page.locator('.lightbox-stage').boundingBox();
  // Pointer events come at whole pixels: the points are whole, the stage's centre may not be.
  const cx = Math.round(stage.x + stage.width / 2);
  const cy = Math.round(stage.y + stage.height / 2);
  const gx = (x) => x - (stage.x + stage.width / 2);
  const gy = (y) => y - (stage.y + stage.height / 2);
  // 100 px to the right of and 50 px above the centre.
  await page.mouse.move(cx + 100, cy - 50);
  await page.mouse.wheel(0, -100);
  await page.waitForFunction(() => document.querySelector('.lightbox-stage img').style.transform.includes('scale(1.2'));
  let t = await transformOf(img);
  const up = Math.exp(0.2);
  assert.ok(near(t.zoom, up), `wheel up ×${t.zoom}`);
  // The image point under the pointer stays under it.
  const px = gx(cx + 100) * (1 - up);
  const py = gy(cy - 50) * (1 - up);
  assert.ok(near(t.x, px, 0.01) && near(t.y, py, 0.01), `pan ${t.x}, ${t.y}, not ${px}, ${py}`);
  await page.mouse.wheel(0, 100);
  await page.waitForFunction(() => !document.querySelector('.lightbox-stage.zoomed'));
  t = await transformOf(img);
  assert.ok(near(t.zoom, 1) && near(t.x, 0) && near(t.y, 0), 'down again: back to fitted');
  assert.ok(near(Math.exp(-0.2), 0.8187) && near(up, 1.2214), 'the factors ×0.819 and ×1.221');

  // A double-click on the image at 1 zooms to 3 about the pointer; the next one resets.
  await page.mouse.dblclick(cx + 40, cy);
  t = await transformOf(img);
  const dx = gx(cx + 40) * (1 - 3);
  const dy = gy(cy) * (1 - 3);
  assert.ok(near(t.zoom, 3) && near(t.x, dx, 0.01) && near(t.y, dy, 0.01), `double-click: ${JSON.stringify(t)}`);
  // A drag pans by the pointer's way, without closing anything.
  await page.mouse.move(cx, cy);
  await page.mouse.down();
  await page.mouse.move(cx - 30, cy + 20);
  await page.mouse.up();
  t = await transformOf(img);
  assert.ok(near(t.x, dx - 30, 0.01) && near(t.y, dy + 20, 0.01), `dragged: ${JSON.stringify(t)}`);
  // Zoomed, a click on the ground does not close.
  await page.mouse.click(stage.x + 5, stage.y + 5);
  assert.deepEqual(await v.events(), []);
  await page.mouse.dblclick(cx, cy);
  assert.deepEqual(await transformOf(img), { x: 0, y: 0, zoom: 1 });
  // Fitted, a click on the ground closes; a click on the image does not.
  await img.click();
  assert.deepEqual(await v.events(), []);
  await page.mouse.click(stage.x + 5, stage.y + 5);
  assert.deepEqual(await v.events(), [{ name: 'close' }]);
  await v.close();
});

test('the percent counts image pixels: a 6000 px photo shown 1200 px wide reads 20%', async () => {
  // The image is fitted 4rem inside each side of the stage.
  const v = await openViewer({ photos: [photo('wide.jpg', { w: 6000, h: 1000 })], viewport: { width: 1328, height: 800 } });
  const { page, img } = v;
  await page.waitForFunction(() => document.querySelector('.zoom-level').textContent !== '100%');
  assert.equal(await img.evaluate((el) => el.offsetWidth), 1200);
  assert.equal(await v.zoomText(), '20%');
  assert.equal(await page.locator('.zoom-level').getAttribute('title'), 'Actual pixels');
  // Actual pixels: five times the fitted width, 100 %; pressed again, back to fitted.
  await page.locator('.zoom-level').click();
  assert.equal((await transformOf(img)).zoom, 5);
  assert.equal(await v.zoomText(), '100%');
  assert.equal(await page.locator('.zoom-level').getAttribute('title'), 'Fit to window');
  await page.locator('.zoom-level').click();
  assert.equal(await v.zoomText(), '20%');
  // The fitted width follows the window.
  await page.setViewportSize({ width: 728, height: 800 });
  await page.waitForFunction(() => document.querySelector('.zoom-level').textContent === '10%');
  await v.close();
});

test('the detail image replaces the preview only while its photo is shown', async () => {
  const photos = [photo('a.jpg'), photo('b.jpg'), photo('c.jpg')];
  const v = await openViewer({ photos, answers: { detail_preview: { hold: true } } });
  const { page, img, fake } = v;
  assert.equal(await shownPath(img), '/previews/a.jpg-1600x1200.jpg');
  // Stepped on before the answer for a.jpg came.
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.locator('.lightbox-counter').textContent(), '2 / 3');
  assert.equal(await page.locator('.lightbox').getAttribute('aria-label'), 'b.jpg');
  await fake.settle('detail_preview', { ok: '/details/a-4000x3000.jpg' });
  await fake.settle('detail_preview', { ok: '/details/b-4000x3000.jpg' });
  await page.waitForFunction(() => document.querySelector('.lightbox-stage img').src.includes('details'));
  assert.equal(await shownPath(img), '/details/b-4000x3000.jpg');
  // Back to a.jpg: asked again, as the viewer keeps no answers; an empty answer keeps the preview.
  await page.keyboard.press('ArrowLeft');
  await fake.settle('detail_preview', { ok: '' });
  assert.equal(await shownPath(img), '/previews/a.jpg-1600x1200.jpg');
  assert.deepEqual(
    (await fake.calls()).map((c) => c.args.path),
    ['/photos/a.jpg', '/photos/b.jpg', '/photos/a.jpg'],
  );
  // Wrapping both ways.
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.locator('.lightbox-counter').textContent(), '3 / 3');
  await page.locator('.lightbox-nav.next').click();
  assert.equal(await page.locator('.lightbox-counter').textContent(), '1 / 3');
  assert.deepEqual(
    (await v.events()).map((e) => e.value),
    [1, 0, 2, 0],
  );
  await v.close();
});

test('keep, facts and the photo changed while zoomed', async () => {
  const raw = photo('IMG_1.CR3', { kind: 'CR3', blur: 12.5, bad_shot: { blur: 0.8, underexposed: 0.3 } });
  const v = await openViewer({ photos: [photo('a.jpg', { taken: 0, blur: null }), raw], keeping: true });
  const { page, img } = v;
  const keep = page.locator('.lightbox-keep');
  assert.equal(await keep.textContent(), 'Kept');
  assert.equal(await keep.isDisabled(), true);
  assert.equal(await page.locator('.lightbox-findings').count(), 0);
  assert.deepEqual(await page.locator('.lightbox-meta > *').allTextContents(), [
    '1600 × 1200',
    '2.5 MB',
    'scroll or double-click to zoom, drag to pan',
  ]);
  await page.keyboard.press('+');
  await page.keyboard.press('ArrowRight');
  // Another photo starts fitted.
  assert.deepEqual(await transformOf(img), { x: 0, y: 0, zoom: 1 });
  assert.equal(await keep.textContent(), 'Keep this one');
  assert.deepEqual(await page.locator('.lightbox-meta > *').allTextContents(), [
    'CR3',
    '2.5 MB',
    'May 1, 2024',
    // The blur finding's own word, never a score on a scale of its own beside it.
    'blurred',
    'scroll or double-click to zoom, drag to pan',
  ]);
  // The findings over the stage: only verdicts of 0.5 or more, none for a photo without any.
  assert.deepEqual(await page.locator('.lightbox-findings .badshot-finding').allTextContents(), ['BlurHigh confidence']);
  await keep.click();
  assert.equal(await keep.textContent(), 'Kept');
  assert.equal(await keep.getAttribute('class'), 'lightbox-keep on');
  assert.deepEqual(await v.events(), [{ name: 'index', value: 1 }, { name: 'keep', value: 1 }]);
  // Without onKeep there is no keep button. A photo measured without a blur finding says so.
  await page.evaluate((p) => window.component.mountViewer({ photos: p }), [{ ...raw, blur: 0.6, bad_shot: { blur: 0.4 } }]);
  assert.equal(await page.locator('.lightbox-keep').count(), 0);
  assert.deepEqual(await page.locator('.lightbox-findings .badshot-finding').count(), 0);
  assert.equal(await page.locator('.lightbox-meta > *').nth(3).textContent(), 'no blur found');
  assert.deepEqual(v.errors, []);
  await v.close();
});
