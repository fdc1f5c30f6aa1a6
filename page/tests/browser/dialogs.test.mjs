// The guide, the review prompt and Send, each on its own in Chromium against the fake host: what
// they show, the record and commands they touch, and what they report to the App.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { backdrop, dialogEnv, escape } from './dialogs.mjs';

const env = dialogEnv();

test('the guide takes the focus on "Got it"; every way of closing reports onClose', async () => {
  const { page, events, close } = await env.mount('guide');
  const dialog = page.getByRole('dialog', { name: 'How Pelvor works' });
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Got it');
  assert.deepEqual(await dialog.locator('.guide-steps li').evaluateAll((items) =>
    items.map((li) => [li.querySelector('.guide-num').textContent, li.querySelector('strong').textContent]),
  ), [
    ['1', 'Choose your folders'],
    ['2', 'Decide what stays'],
    ['3', 'Nothing vanishes'],
  ]);
  await dialog.locator('.guide-steps').click();
  await escape(page);
  await backdrop(page);
  await dialog.getByRole('button', { name: 'Got it' }).click();
  assert.deepEqual(await events(), [{ name: 'close' }, { name: 'close' }, { name: 'close' }]);
  await close();
});

test('the review prompt: its three answers and the record they leave', async () => {
  const { page, fake, events, close } = await env.mount('reviewPrompt', undefined, {
    clock: true,
    answers: { open_review: { error: 'no handler for https' } },
  });
  const record = () => page.evaluate(() => JSON.parse(localStorage.getItem('pelvor-review')));
  // The first cleanup asks; the next ones wait for three cleanups and a week.
  assert.equal(await page.evaluate(() => window.component.review_due()), true);
  assert.deepEqual(await record(), { status: 'pending', cleanups: 0, asks: 1, lastAsked: Date.parse('2026-03-07T10:00:01') });
  for (let i = 0; i < 3; i += 1) assert.equal(await page.evaluate(() => window.component.review_due()), false);
  await page.clock.setSystemTime(new Date('2026-03-14T10:00:01'));
  assert.equal(await page.evaluate(() => window.component.review_due()), true);
  assert.equal((await record()).asks, 2);

  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Leave a review');
  await page.getByRole('button', { name: 'Later' }).click();
  await escape(page);
  assert.equal((await record()).status, 'pending');
  await page.getByRole('button', { name: "Don't ask again" }).click();
  assert.equal((await record()).status, 'never');
  assert.equal(await page.evaluate(() => window.component.review_due()), false);
  // "Leave a review" stores its answer before the review page is asked for, and a page that
  // cannot be opened changes nothing.
  await page.getByRole('button', { name: 'Leave a review' }).click();
  assert.deepEqual(await record(), { status: 'done', cleanups: 0, asks: 2, lastAsked: Date.parse('2026-03-14T10:00:01') });
  assert.deepEqual(await fake.commands(), ['open_review']);
  assert.deepEqual(await events(), [{ name: 'close' }, { name: 'close' }, { name: 'close' }, { name: 'close' }]);
  await close();
});

test('Send: the editor choice only with kept photos, its note by count, and the reports', async () => {
  const none = await env.mount('send', 0);
  assert.deepEqual(await none.page.locator('.project-mode-name').allTextContents(), ['To a .pelvor file']);
  assert.deepEqual(await none.page.locator('.modal-actions button').allTextContents(), ['Cancel']);
  await none.close();

  const { page, events, close } = await env.mount('send', 1);
  assert.deepEqual(await page.locator('.project-mode-name').allTextContents(), ['To an editor', 'To a .pelvor file']);
  assert.equal(
    await page.locator('.project-mode-note').first().textContent(),
    'Opens the 1 photo Pelvor suggests keeping, in GIMP, darktable, RawTherapee…',
  );
  await page.evaluate(() => window.component.send(12));
  await page.locator('.project-mode-note', { hasText: 'Opens the 12 photos Pelvor suggests keeping' }).waitFor();
  assert.equal(await page.locator('.project-mode-icon svg[aria-hidden="true"]').count(), 2);
  await page.getByRole('button', { name: /To an editor/ }).click();
  await page.getByRole('button', { name: /To a \.pelvor file/ }).click();
  await page.getByRole('button', { name: 'Cancel' }).click();
  await escape(page);
  await backdrop(page);
  assert.deepEqual(await events(), [{ name: 'editor' }, { name: 'export' }, { name: 'close' }, { name: 'close' }, { name: 'close' }]);
  await close();
});
