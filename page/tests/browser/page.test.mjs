// The built page in headless Chromium against a fake host.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { browserEnv } from './harness.mjs';

const env = browserEnv();

test('shows the version the host answers', async () => {
  const { page, errors, close } = await env.open({ answers: { app_version: { ok: '0.5.3' } } });
  await page.locator('.app-version').waitFor();
  assert.equal(await page.locator('.app-version').textContent(), '0.5.3');
  assert.equal(await page.title(), 'Pelvor');
  assert.deepEqual(errors, []);
  await close();
});

test('follows scan progress events and stops at none when the version fails', async () => {
  const { page, fake, close } = await env.open({ answers: { app_version: { error: 'broken' } } });
  await page.locator('.app .brand').first().waitFor();
  await fake.emit('scan-progress', { done: 2, total: 5, phase: 1 });
  await page.locator('.scan-progress').waitFor();
  assert.equal(await page.locator('.scan-progress').textContent(), '2 / 5');
  assert.equal(await page.locator('.app-version').count(), 0);
  assert.deepEqual(await fake.calls(), [{ cmd: 'app_version', args: {} }]);
  await close();
});
