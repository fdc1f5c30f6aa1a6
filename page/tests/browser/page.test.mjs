// The built page in headless Chromium against a fake host.
import assert from 'node:assert/strict';
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

const here = fileURLToPath(new URL('.', import.meta.url));
const dist = process.env.PELVOR_PAGE_DIST || join(here, '../../dist');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };

let server;
let browser;
let origin;

before(async () => {
  assert.ok(existsSync(join(dist, 'index.html')), `no page build in ${dist}`);
  server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = join(dist, path);
    if (!existsSync(file) || !statSync(file).isFile()) file = join(dist, 'index.html');
    res.writeHead(200, { 'content-type': types[extname(file)] || 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
});

async function openPage(answers) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript((a) => {
    window.__PELVOR_FAKE_ANSWERS__ = a;
  }, answers);
  await page.addInitScript({ path: join(here, 'fake-host.js') });
  await page.goto(origin + '/index.html');
  return { page, errors };
}

test('shows the version the host answers', async () => {
  const { page, errors } = await openPage({ app_version: { ok: '0.5.3' } });
  await page.locator('.app-version').waitFor();
  assert.equal(await page.locator('.app-version').textContent(), 'Version 0.5.3');
  assert.equal(await page.title(), 'Pelvor');
  assert.deepEqual(errors, []);
  await page.close();
});

test('follows scan progress events and stops at none when the version fails', async () => {
  const { page, errors } = await openPage({ app_version: { error: 'broken' } });
  await page.locator('h1').waitFor();
  await page.evaluate(() => window.__pelvorFake.emit('scan-progress', { done: 2, total: 5, phase: 1 }));
  await page.locator('.scan-progress').waitFor();
  assert.equal(await page.locator('.scan-progress').textContent(), '2 / 5');
  assert.equal(await page.locator('.app-version').count(), 0);
  assert.deepEqual(await page.evaluate(() => window.__pelvorFake.calls), [{ cmd: 'app_version', args: {} }]);
  assert.deepEqual(errors, []);
  await page.close();
});
