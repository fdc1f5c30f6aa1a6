// The built page in headless Chromium against the fake host (fake-host.js), with the page's
// timers under the test's control (Playwright's clock: `page.clock.runFor(ms)`, never a sleep).
//
//   const env = browserEnv();                       // one server per file, the run's browser
//   const { page, fake, errors } = await env.open({ answers, storage });
//   await fake.calls()  /  fake.emit(...)  /  fake.settle(...)
import assert from 'node:assert/strict';
import { createReadStream, existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { after, afterEach, before } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { buildComponent, builtFiles } from './build_components.mjs';
import { launchOptions, sharedEndpoint } from './shared_browser.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
export const dist = process.env.PELVOR_PAGE_DIST || join(here, '../../dist');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };

// A one-pixel image, served for every asset URL.
const pixel = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);

// The run's shared Chromium when there is one (see shared_browser.mjs), else one of this file's
// own. Closing it closes only the pages opened through it.
export async function launchChromium() {
  const shared = process.env.PELVOR_SHARED_BROWSER;
  return shared ? chromium.connectOverCDP(sharedEndpoint(shared)) : chromium.launch(launchOptions());
}

// A fresh context. Waits have no time limit of their own, however busy the machine: a page
// that never shows what a test waits for ends in the test run's own limit. Pages ask for reduced
// motion unless a test says otherwise: what they do then takes no time, however quick the machine.
export async function newContext(browser, options = {}) {
  const context = await browser.newContext({ reducedMotion: 'reduce', ...options });
  context.setDefaultTimeout(0);
  return context;
}

// Serves a page build (the page's own, unless another folder is given).
export async function servePage(root = dist) {
  assert.ok(existsSync(join(root, 'index.html')), `no page build in ${root}`);
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    if (path.startsWith('/asset/')) {
      res.writeHead(200, { 'content-type': 'image/png' });
      res.end(pixel);
      return;
    }
    let file = join(root, path);
    if (!existsSync(file) || !statSync(file).isFile()) file = join(root, 'index.html');
    res.writeHead(200, { 'content-type': types[extname(file)] || 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

// Test-side handle on the fake host of one page.
function fakeOf(page) {
  return {
    calls: () => page.evaluate(() => window.__pelvorFake.calls.map((c) => ({ cmd: c.cmd, args: c.args }))),
    commands: async () => (await page.evaluate(() => window.__pelvorFake.calls.map((c) => c.cmd))),
    clearCalls: () => page.evaluate(() => window.__pelvorFake.calls.splice(0)),
    answer: (cmd, answer) => page.evaluate(([c, a]) => window.__pelvorFake.answer(c, a), [cmd, answer]),
    settle: (cmd, answer, { newest = false } = {}) =>
      page.evaluate(([c, a, n]) => window.__pelvorFake.settle(c, a, n), [cmd, answer, newest]),
    held: () => page.evaluate(() => window.__pelvorFake.heldCommands()),
    emit: (event, payload) => page.evaluate(([e, p]) => window.__pelvorFake.emit(e, p), [event, payload]),
    drag: (event) => page.evaluate((e) => window.__pelvorFake.drag(e), event),
    queueDialog: (...answers) => page.evaluate((a) => window.__pelvorFake.dialogAnswers.push(...a), answers),
    dialogs: () => page.evaluate(() => window.__pelvorFake.dialogs),
    opened: () => page.evaluate(() => window.__pelvorFake.opened),
  };
}

// One server for a test file, and the run's browser; `open` gives a fresh page each time.
//   answers: the fake's answers (see fake-host.js); storage: local storage set before load;
//   clock: install Playwright's clock (default true); viewport: {width, height}; reducedMotion:
//   'no-preference' for a page that moves as it would for most users (default 'reduce'); address:
//   the page's address after the origin (as the window gives it, "/index.html" by default).
export function browserEnv() {
  const env = {};
  before(async () => {
    Object.assign(env, await servePage());
    env.browser = await launchChromium();
  });
  const contexts = new Set();
  // A test that fails half-way still leaves no page behind.
  afterEach(async () => {
    for (const c of contexts) await c.close().catch(() => {});
    contexts.clear();
  });
  after(async () => {
    await env.browser?.close();
    env.server?.close();
  });
  env.open = async ({
    answers = {},
    storage = {},
    clock = true,
    viewport = { width: 1100, height: 760 },
    colorScheme,
    reducedMotion,
    init,
    address = '/index.html',
  } = {}) => {
    const context = await newContext(env.browser, { viewport, colorScheme, ...(reducedMotion && { reducedMotion }) });
    contexts.add(context);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('console', (m) => {
      if (m.type() === 'error') errors.push(m.text());
    });
    // Time stands still until the test moves it (page.clock.runFor). The clock starts well before
    // the moment it stops at, which a loaded machine might otherwise pass before it is stopped.
    if (clock) {
      await page.clock.install({ time: new Date('2026-03-07T09:00:00') });
      await page.clock.pauseAt(new Date('2026-03-07T10:00:01'));
    }
    await page.addInitScript(
      ([a, s]) => {
        window.__PELVOR_FAKE_ANSWERS__ = a;
        for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
      },
      [answers, storage],
    );
    await page.addInitScript({ path: join(here, 'fake-host.js') });
    // A script of the test's own that runs before the page's.
    if (init) await page.addInitScript(init);
    await page.goto(env.origin + address);
    const close = async () => {
      contexts.delete(context);
      await context.close();
    };
    return { page, fake: fakeOf(page), errors, close };
  };
  return env;
}

// Lets the page finish what it has to do now (answers already settled, React's renders, which run
// as message tasks) without moving the clock: two rounds of a message task of its own.
export async function idle(page) {
  for (let i = 0; i < 2; i += 1) {
    await page.evaluate(
      () =>
        new Promise((ok) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => ok();
          channel.port2.postMessage(0);
        }),
    );
  }
}

// Returns once the page has been rendered again (layout, scroll events, resize observers): the
// first report of a resize observer made after the page's own comes after theirs.
export async function rendered(page) {
  await page.evaluate(
    () =>
      new Promise((ok) => {
        // Outside the body, where the page's own observers do not look.
        const probe = document.documentElement.appendChild(document.createElement('i'));
        probe.style.cssText = 'position: fixed; width: 1px; height: 1px; pointer-events: none';
        new ResizeObserver((_, observer) => {
          observer.disconnect();
          probe.remove();
          ok();
        }).observe(probe);
      }),
  );
}

// Moves the page's clock a frame's worth at a time, letting the page render in between, until a
// whole round changes nothing in its body (no element, attribute, text or scroll position): all it
// does in answer to what came before is done. A page that never comes to rest ends in the test
// run's own limit.
export async function quiet(page) {
  const changes = () =>
    page.evaluate(() => {
      if (!window.__pelvorChanges) {
        const seen = (window.__pelvorChanges = { count: 0 });
        const count = () => {
          seen.count += 1;
        };
        new MutationObserver(count).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
        addEventListener('scroll', count, { capture: true, passive: true });
      }
      return window.__pelvorChanges.count;
    });
  for (let before = await changes(); ; ) {
    await page.clock.runFor(20);
    await idle(page);
    await rendered(page);
    const after = await changes();
    if (after === before) return;
    before = after;
  }
}

// One component of the page on its own, for behaviour that the whole page cannot show yet or that
// needs its callbacks: `entry` (a .tsx under tests/browser/components/) is bundled with its
// styles, and `open` gives a page holding it, with the entry's exports on `window.component`.
// The fake host stands in for the native side as in `browserEnv` (`answers`, and `fake` to drive
// it); asset URLs lead nowhere unless the test gives the host an `assetUrl` of its own.
//   const env = componentEnv('components/day_grid_entry.tsx');
//   const { page } = await env.open();  await page.evaluate((p) => window.component.mount(p), props);
export function componentEnv(entry) {
  const env = {};
  before(async () => {
    // Built once for the whole run by the build (see build_components.mjs), else here.
    const built = process.env.PELVOR_BUILT_COMPONENTS && builtFiles(process.env.PELVOR_BUILT_COMPONENTS, entry);
    if (built && existsSync(built.script)) {
      env.script = readFileSync(built.script, 'utf8');
      env.style = readFileSync(built.style, 'utf8');
    } else {
      Object.assign(env, await buildComponent(entry));
    }
    env.browser = await launchChromium();
    // An origin of its own, so that the component has local storage as the page has.
    env.server = createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<!doctype html><html lang="en"><body><div id="root"></div></body></html>');
    });
    await new Promise((ok) => env.server.listen(0, '127.0.0.1', ok));
    env.origin = `http://127.0.0.1:${env.server.address().port}`;
  });
  after(async () => {
    await env.browser?.close();
    env.server?.close();
  });
  // clock: install Playwright's clock, standing still until the test moves it (default false).
  env.open = async ({ viewport = { width: 1100, height: 760 }, answers = {}, colorScheme, clock = false } = {}) => {
    const context = await newContext(env.browser, { viewport, colorScheme });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    if (clock) {
      await page.clock.install({ time: new Date('2026-03-07T09:00:00') });
      await page.clock.pauseAt(new Date('2026-03-07T10:00:01'));
    }
    await page.goto(env.origin + '/');
    await page.evaluate((a) => {
      window.__PELVOR_FAKE_ANSWERS__ = a;
    }, answers);
    await page.addScriptTag({ path: join(here, 'fake-host.js') });
    await page.addStyleTag({ content: env.style });
    await page.addScriptTag({ content: env.script });
    if (errors.length) throw new Error(errors.join('; '));
    return { page, fake: fakeOf(page), errors, close: () => context.close() };
  };
  return env;
}
