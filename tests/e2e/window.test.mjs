// The real program in its window under Xvfb, driven through WebKit's WebDriver.
//   PELVOR_BIN=<build>/bin/pelvor node ../page/tests/run-node-tests.mjs window.test.mjs
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, openSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const pageDir = process.env.PELVOR_PAGE_DIR || resolve(here, '../../page');
const require = createRequire(join(pageDir, 'package.json'));
const { By, Capabilities, WebDriver, until } = require('selenium-webdriver');
const http = require('selenium-webdriver/http');

const binary = process.env.PELVOR_BIN;
const home = mkdtempSync(join(tmpdir(), 'pelvor-e2e-'));
let driverProcess;
let server;

async function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.on('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

before(async () => {
  assert.ok(binary && existsSync(binary), 'PELVOR_BIN must name the built program');
  const port = await freePort();
  server = `http://127.0.0.1:${port}`;
  // The program inherits the driver's environment: its folders live in a temporary home.
  // The driver's and the program's messages go to a file: a program left running must not hold
  // this process's output open.
  const log = openSync(process.env.PELVOR_E2E_LOG || join(home, 'driver.log'), 'w');
  driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    stdio: ['ignore', log, log],
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_CONFIG_HOME: join(home, 'config'),
      NO_AT_BRIDGE: '1',
    },
  });
  for (let i = 0; i < 100; i += 1) {
    try {
      const res = await fetch(`${server}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((ok) => setTimeout(ok, 50));
  }
  throw new Error('WebKitWebDriver did not start');
});

// The processes of the program that this file started, found by their environment.
function programPids() {
  const data = `XDG_DATA_HOME=${join(home, 'data')}`;
  const pids = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== resolve(binary)) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(data)) pids.push(Number(pid));
    } catch {
      // gone, or not ours to read
    }
  }
  return pids;
}

after(() => {
  driverProcess?.kill();
  for (const pid of programPids()) process.kill(pid, 'SIGKILL');
  try {
    // WebKit's helper processes may still be writing their caches for a moment.
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch {
    // a temporary folder left behind harms nothing
  }
});

async function openProgram() {
  const executor = new http.Executor(new http.HttpClient(server));
  const caps = new Capabilities({ 'webkitgtk:browserOptions': { binary, args: ['--automation'] } });
  const driver = await WebDriver.createSession(executor, caps);
  try {
    // Generous: a loaded CI machine may take many seconds to start a web process.
    await driver.wait(until.elementLocated(By.css('.app h1')), 90000);
  } catch (e) {
    await closeProgram(driver);
    throw e;
  }
  return driver;
}

async function closeProgram(driver) {
  try {
    await driver.quit();
  } catch {
    // the window may already be gone with the process
  }
}

// Posts one request the way the page's host module does and answers the parsed reply.
async function request(driver, message) {
  const text = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.pelvor.postMessage(arguments[0]).then(done, (e) => done(JSON.stringify({ rejected: String(e) })));`,
    JSON.stringify(message),
  );
  return JSON.parse(text);
}

// When the program's process started, in Unix milliseconds (to the kernel's 10 ms tick).
function processStartMs() {
  for (const pid of programPids()) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
      const uptime = Number(readFileSync('/proc/uptime', 'latin1').split(' ')[0]);
      return Date.now() - uptime * 1000 + ticks * 10;
    } catch {
      // gone
    }
  }
  return undefined;
}

describe('one running program', () => {
  let driver;
  let started;
  before(async () => {
    driver = await openProgram();
    started = processStartMs();
  });
  after(() => closeProgram(driver));

  test('shows the Pelvor window with the page and the version', { timeout: 120000 }, async () => {
    const version = await driver.wait(until.elementLocated(By.css('.app-version')), 60000);
    assert.equal(await version.getText(), 'Version 0.5.3');
    assert.equal(await driver.getTitle(), 'Pelvor');
    assert.equal(await driver.getCurrentUrl(), 'app://localhost/index.html');
    const rect = await driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [1100, 760]);

    // The figure is logged, never asserted: it depends on the machine and its load.
    const paint = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      setTimeout(() => done(null), 5000);
      new PerformanceObserver((list, observer) => {
        const fcp = list.getEntries().find((e) => e.name === 'first-contentful-paint');
        if (fcp) { observer.disconnect(); done(performance.timeOrigin + fcp.startTime); }
      }).observe({ type: 'paint', buffered: true });`);
    if (started !== undefined && paint !== null) {
      console.log(`start-up to first paint: ${Math.round(paint - started)} ms`);
    }
  });

  test('answers a failing command with its exact error text', { timeout: 120000 }, async () => {
    assert.deepEqual(await request(driver, { op: 'invoke', cmd: 'no_such_command', args: {} }), {
      error: 'Command no_such_command not found',
    });
    assert.deepEqual(await request(driver, { op: 'invoke', cmd: 'share_to_app', args: { paths: [] } }), {
      error: 'invalid args `appPath` for command `share_to_app`: command share_to_app missing required key appPath',
    });
    assert.deepEqual(await request(driver, { op: 'invoke', cmd: 'app_version', args: {} }), { ok: '0.5.3' });
    assert.deepEqual(await request(driver, { op: 'open_url', url: 'file:///etc/passwd' }), {
      error: 'not allowed to open file:///etc/passwd',
    });
  });

  test('delivers an event sent from another thread to the page', { timeout: 120000 }, async () => {
    const payload = { done: 4, total: 9, phase: 2 };
    assert.deepEqual(await request(driver, { op: 'automation_emit', event: 'scan-progress', payload }), { ok: null });
    const progress = await driver.wait(until.elementLocated(By.css('.scan-progress')), 60000);
    assert.equal(await progress.getText(), '4 / 9');
    assert.equal(await progress.getAttribute('data-phase'), '2');
  });

  test('serves local files as asset URLs and stays on its own origin', { timeout: 120000 }, async () => {
    const photo = join(home, 'a photo #1.jpg');
    writeFileSync(photo, Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 0xff, 0xd9]));
    const fetched = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const url = (p) => 'asset://localhost/' + encodeURIComponent(p);
       const get = (p) => fetch(url(p)).then(async (r) => r.ok ? [r.headers.get('content-type'), (await r.arrayBuffer()).byteLength] : 'status ' + r.status, () => 'failed');
       Promise.all([get(arguments[0]), get(arguments[1]), get('relative.jpg')]).then(done);`,
      photo,
      home,
    );
    assert.deepEqual(fetched, [['image/jpeg', 9], 'failed', 'failed']);

    await driver.executeScript(`window.open('https://example.org/'); location.href = 'https://example.org/';`);
    await new Promise((ok) => setTimeout(ok, 500));
    assert.equal(await driver.getCurrentUrl(), 'app://localhost/index.html');
    assert.equal((await driver.getAllWindowHandles()).length, 1);
  });
});

test('keeps a stored preference across a restart', { timeout: 300000 }, async () => {
  const first = await openProgram();
  try {
    await first.executeScript(`localStorage.setItem('pelvor-theme', 'dark');`);
  } finally {
    await closeProgram(first);
  }
  const second = await openProgram();
  try {
    assert.equal(await second.executeScript(`return localStorage.getItem('pelvor-theme');`), 'dark');
  } finally {
    await closeProgram(second);
  }
  assert.ok(existsSync(join(home, 'data', 'app.pelvor.desktop', 'webview')), 'web view storage not in the data folder');
});
