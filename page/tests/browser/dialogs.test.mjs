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
    answers: { open_review: [{ error: 'no program to open addresses: program not found' }, { ok: 'trustpilot' }] },
  });
  const record = () => page.evaluate(() => JSON.parse(localStorage.getItem('pelvor-review')));
  // The first cleanup asks; the next ones wait for three cleanups and a week.
  assert.equal(await page.evaluate(() => window.component.review_due()), true);
  assert.deepEqual(await record(), { status: 'pending', cleanups: 0, asks: 1, lastAsked: Date.parse('2026-03-07T10:00:01') });
  for (let i = 0; i < 3; i += 1) assert.equal(await page.evaluate(() => window.component.review_due()), false);
  await page.clock.setSystemTime(new Date('2026-03-14T10:00:01'));
  assert.equal(await page.evaluate(() => window.component.review_due()), true);
  assert.equal((await record()).asks, 2);
  await page.clock.runFor(600);

  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Leave a review');
  await page.getByRole('button', { name: 'Later' }).click();
  await escape(page);
  assert.equal((await record()).status, 'pending');
  // A review page that cannot be opened is said so; the prompt stays, answered by nothing, and
  // its ask does not count.
  const go = page.getByRole('button', { name: 'Leave a review' });
  await go.click();
  await page.getByRole('alert').filter({ hasText: 'The review page could not be opened, so nothing was recorded.' }).waitFor();
  assert.deepEqual(await record(), { status: 'pending', cleanups: 0, asks: 1, lastAsked: Date.parse('2026-03-14T10:00:01') });
  assert.deepEqual(await events(), [{ name: 'close' }, { name: 'close' }]);
  // Once it opens, the asking ends.
  await go.click();
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('pelvor-review')).status === 'done');
  assert.equal((await record()).asks, 1);
  assert.deepEqual(await fake.commands(), ['open_review', 'open_review']);
  await page.getByRole('button', { name: "Don't ask again" }).click();
  assert.equal((await record()).status, 'never');
  assert.equal(await page.evaluate(() => window.component.review_due()), false);
  assert.deepEqual(await events(), [{ name: 'close' }, { name: 'close' }, { name: 'close' }, { name: 'close' }]);
  await close();
});

test('the review prompt takes no click or key of its first 600 ms, nor the click of a key pressed then', async () => {
  const { page, fake, events, close } = await env.mount('reviewPrompt', undefined, {
    clock: true,
    answers: { open_review: { ok: 'trustpilot' } },
  });
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Leave a review');
  const early = async () => {
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Later' }).click();
    await escape(page);
    await backdrop(page);
  };
  await early();
  await page.clock.runFor(599);
  await early();
  // Space pressed now and let go once the time is over: its click was meant for something else.
  await page.keyboard.down(' ');
  await page.clock.runFor(1);
  await page.keyboard.up(' ');
  assert.deepEqual(await fake.commands(), []);
  assert.deepEqual(await events(), []);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Leave a review');
  assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-review')), null);
  // From then on every answer counts.
  await page.getByRole('button', { name: 'Later' }).click();
  await page.getByRole('button', { name: 'Leave a review' }).press('Enter');
  await page.waitForFunction(() => localStorage.getItem('pelvor-review') !== null);
  assert.deepEqual(await fake.commands(), ['open_review']);
  assert.deepEqual(await events(), [{ name: 'close' }, { name: 'close' }]);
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
    'Opens the 1 photo Pelvor suggests keeping that is not blurred, in GIMP, darktable, RawTherapee…',
  );
  await page.evaluate(() => window.component.send(12));
  await page.locator('.project-mode-note', { hasText: 'Opens the 12 photos Pelvor suggests keeping that are not blurred' }).waitFor();
  assert.equal(await page.locator('.project-mode-icon svg[aria-hidden="true"]').count(), 2);
  await page.getByRole('button', { name: /To an editor/ }).click();
  await page.getByRole('button', { name: /To a \.pelvor file/ }).click();
  await page.getByRole('button', { name: 'Cancel' }).click();
  await escape(page);
  await backdrop(page);
  assert.deepEqual(await events(), [{ name: 'editor' }, { name: 'export' }, { name: 'close' }, { name: 'close' }, { name: 'close' }]);
  await close();
});
