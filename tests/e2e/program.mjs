// What the window tests share: WebKit's WebDriver, the real program in its window, requests to
// its test-only automation hooks, the generated photo folders, and the steps of the main road.
//
//   const session = programSession();        // one driver and one running program per file
//   test('...', async () => { const driver = session.driver; ... });
//
// Every program runs with its folders (data, cache, web view storage) in a temporary home.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const pageDir = process.env.PELVOR_PAGE_DIR || resolve(here, '../../page');
const require = createRequire(join(pageDir, 'package.json'));
const { By, Capabilities, WebDriver, until } = require('selenium-webdriver');
const http = require('selenium-webdriver/http');

export { By, until };

export const binary = process.env.PELVOR_BIN;

// Generous waits: a loaded CI machine may take many seconds to start a web process or a scan.
export const LONG = 90000;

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

// The environment of a driver and of the program: its folders (data, cache, web view storage) in
// `home`. The desktop asks for reduced motion (GTK's own setting, which the web view's media query
// follows): what the page does then takes no time, however quick or slow the machine.
function programEnv(home, extra = {}) {
  mkdirSync(join(home, 'config', 'gtk-3.0'), { recursive: true });
  writeFileSync(join(home, 'config', 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=false\n');
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_PICTURES_DIR: join(home, 'Pictures'),
    NO_AT_BRIDGE: '1',
    // The page is painted on the processor: a display without a graphics card offers only Mesa's
    // software GL, whose compiler crashed the web process's painting threads on a loaded machine.
    WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
    ...extra,
  };
}

// The file the driver's and the program's messages go to: a program left running must not hold
// this process's output open.
function logFile(home, logName) {
  const logDir = process.env.PELVOR_E2E_LOG_DIR;
  return openSync(logDir ? join(logDir, logName) : join(home, logName), 'w');
}

// Starts WebKitWebDriver for one test file, with the program's folders in `home`. Its log is named
// after the test file, which may run beside the others. `driverArgs` go to the driver.
export async function startDriver(home, logName = `driver-${basename(process.argv[1] ?? 'e2e', '.test.mjs')}.log`, driverArgs = []) {
  assert.ok(binary && existsSync(binary), 'PELVOR_BIN must name the built program');
  const port = await freePort();
  const server = `http://127.0.0.1:${port}`;
  // The program inherits the driver's environment.
  const log = logFile(home, logName);
  const proc = spawn('WebKitWebDriver', [`--port=${port}`, ...driverArgs], { stdio: ['ignore', log, log], env: programEnv(home) });
  // However long a loaded machine takes to start it, the driver either listens or ends.
  let ended = false;
  for (const end of ['exit', 'error'])
    proc.on(end, () => {
      ended = true;
    });
  while (!ended) {
    try {
      const res = await fetch(`${server}/status`);
      if (res.ok) return { server, proc, home };
    } catch {
      // not listening yet
    }
    await new Promise((ok) => setTimeout(ok, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

// The program started by the test itself, not by the driver, with its automation server on a port
// of its own, and a driver that connects to it. A session that ends (WebKit ends it when the page's
// process ends) leaves the program running: `connect` opens a new session on the same program.
//   const running = await startProgramOnItsOwn(home);  const driver = await running.connect();
//   ...  stopDriver(running.driverInfo);
export async function startProgramOnItsOwn(home, logName = `program-${basename(process.argv[1] ?? 'e2e', '.test.mjs')}.log`) {
  assert.ok(binary && existsSync(binary), 'PELVOR_BIN must name the built program');
  const inspector = `127.0.0.1:${await freePort()}`;
  const log = logFile(home, logName);
  const program = spawn(binary, ['--automation'], { stdio: ['ignore', log, log], env: programEnv(home, { WEBKIT_INSPECTOR_SERVER: inspector }) });
  let exited = false;
  program.on('exit', () => {
    exited = true;
  });
  const driverInfo = await startDriver(home, `driver-${logName}`, [`--target=${inspector}`, '--replace-on-new-session']);
  // A session opened while the page's process is ending ends with it: another one follows.
  const connect = async () => {
    for (;;) {
      assert.ok(!exited, 'the program ended');
      const driver = WebDriver.createSession(new http.Executor(new http.HttpClient(driverInfo.server)), new Capabilities({}));
      // Refused until the program's automation server listens.
      if (!(await driver.getSession().then(() => true, () => false))) {
        await new Promise((ok) => setTimeout(ok, 50));
        continue;
      }
      // A question that falls into the page's loading fails, and is asked again.
      let ended = false;
      await driver.wait(
        () =>
          driver.executeScript(`return document.readyState === 'complete' && document.querySelector('.app') !== null;`).catch((e) => {
            ended = e.name === 'NoSuchSessionError';
            return ended;
          }),
        LONG,
        'no page in the program',
      );
      if (!ended) return driver;
    }
  };
  return { program, driverInfo, connect };
}

// The processes of the program started under `home`, found by their environment.
export function programPids(home) {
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

export function stopDriver(driverInfo) {
  driverInfo?.proc.kill();
  if (!driverInfo) return;
  for (const pid of programPids(driverInfo.home)) process.kill(pid, 'SIGKILL');
}

export function removeHome(home) {
  try {
    // WebKit's helper processes may still be writing their caches for a moment.
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch {
    // a temporary folder left behind harms nothing
  }
}

// Starts the program under WebDriver and waits until the page has rendered.
export async function openProgram(driverInfo, args = []) {
  const executor = new http.Executor(new http.HttpClient(driverInfo.server));
  const caps = new Capabilities({ 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } });
  const driver = await WebDriver.createSession(executor, caps);
  try {
    // A script that waits for the page (a frame, an answer of the native side) may wait as long as
    // any other wait here: WebDriver's own limit of 30 s is short for a loaded machine.
    await driver.manage().setTimeouts({ script: LONG });
    await driver.wait(until.elementLocated(By.css('.app')), LONG);
  } catch (e) {
    await closeProgram(driver);
    throw e;
  }
  return driver;
}

export async function closeProgram(driver) {
  try {
    await driver.quit();
  } catch {
    // the window may already be gone with the process
  }
}

// The web view writes local storage to disk a moment after a change, and the driver ends the
// program without waiting for it: before a restart, wait until each of `items` ({ key: value })
// is in one file of the web view's storage. The store keeps a value as UTF-16 beside its key;
// matching the value alone, or in UTF-8, could find the page's own cached style sheet instead.
export async function storedOnDisk(driver, home, items) {
  const inFiles = () => {
    const contents = [];
    const walk = (dir) => {
      if (!existsSync(dir)) return;
      for (const entry of readdirSync(dir, { withFileTypes: true }))
        if (entry.isDirectory()) walk(join(dir, entry.name));
        else if (entry.isFile()) contents.push(readFileSync(join(dir, entry.name)));
    };
    walk(join(home, 'data', 'app.pelvor.desktop', 'webview'));
    return Object.entries(items).every(([key, value]) =>
      contents.some(
        (c) => (c.includes(Buffer.from(key, 'utf8')) || c.includes(Buffer.from(key, 'utf16le'))) && c.includes(Buffer.from(value, 'utf16le')),
      ),
    );
  };
  await driver.wait(async () => inFiles(), LONG, `${JSON.stringify(items)} not written to disk`);
}

// Stores preferences in the page's local storage and loads the page again with them.
export async function presetStorage(driver, items) {
  await driver.executeScript(
    `for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);
     window.__beforeReload = true;
     document.getElementById('root').replaceChildren();
     location.reload();`,
    items,
  );
  // The old page may still draw before it goes, and a search while it unloads fails: wait for a
  // page without the old one's mark, asking again when a question falls into the navigation.
  await driver.wait(
    () =>
      driver
        .executeScript(`return !window.__beforeReload && document.readyState === 'complete' && document.querySelector('.app') !== null;`)
        .catch(() => false),
    LONG,
    'the page did not come back after its reload',
  );
}

// Preferences that keep the guide and the review request from covering the page.
export const QUIET_STORAGE = {
  'pelvor-guide-seen': '1',
  'pelvor-review': JSON.stringify({ status: 'never', cleanups: 0, asks: 0, lastAsked: 0 }),
};

// One driver and one running program for a whole test file. `storage` is preset before the test
// starts (by default neither the guide nor the review request shows).
export function programSession({ args = [], storage = QUIET_STORAGE } = {}) {
  const session = { home: mkdtempSync(join(tmpdir(), 'pelvor-e2e-')), driver: undefined, info: undefined };
  mkdirSync(join(session.home, 'Pictures'), { recursive: true });
  before(async () => {
    session.info = await startDriver(session.home);
    session.driver = await openProgram(session.info, args);
    if (Object.keys(storage).length > 0) await presetStorage(session.driver, storage);
  });
  after(async () => {
    if (session.driver) await closeProgram(session.driver);
    stopDriver(session.info);
    removeHome(session.home);
  });
  return session;
}

// Posts one request the way the page's host module does and answers the parsed reply.
export async function request(driver, message) {
  const text = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.pelvor.postMessage(arguments[0]).then(done, (e) => done(JSON.stringify({ rejected: String(e) })));`,
    JSON.stringify(message),
  );
  return JSON.parse(text);
}

// The next native dialogs answer these, in order: null (cancelled), a path or a list of paths.
export async function queueDialogAnswers(driver, answers) {
  assert.deepEqual(await request(driver, { op: 'automation_dialog_answers', answers }), { ok: null });
}

// The dialogs the page asked for so far: [{kind: "open" | "save", options}].
export async function dialogsShown(driver) {
  return (await request(driver, { op: 'automation_dialogs_shown' })).ok;
}

// Makes a photo folder with the test tool beside the program (see photo_folder.cpp for the kinds):
// `extra` is the number of photos of "many" and "small", the Pictures folder that "gallery" fills
// as well.
// Answers the folder's path.
export function makePhotoFolder(parent, kind, extra = undefined) {
  const tool = process.env.PELVOR_PHOTO_FOLDER || join(dirname(binary), 'pelvor-photo-folder');
  const folder = join(parent, kind === 'many' ? `many-${extra}` : kind);
  execFileSync(tool, extra === undefined ? [kind, folder] : [kind, folder, String(extra)]);
  return folder;
}

// Home screen: "Choose one or more folders to scan" answered with `folders` through the queue.
export async function chooseFolders(driver, folders) {
  await queueDialogAnswers(driver, [folders]);
  const choose = await driver.wait(until.elementLocated(By.css('main.home .dropzone .btn-primary')), LONG, 'no home screen');
  await choose.click();
}

// Waits until an element matches `css` and answers it.
export const find = (driver, css) => driver.wait(until.elementLocated(By.css(css)), LONG, `no ${css}`);

// Shows the results tab whose label starts with `name`.
export async function openTab(driver, name) {
  await click(driver, await driver.findElement(By.xpath(`//button[contains(@class,'tab')][starts-with(normalize-space(), '${name}')]`)));
}

// The kept photo of the Duplicates group card that holds the photo `name`; null without one.
export const keptWith = (driver, name) =>
  driver.executeScript(
    `const card = [...document.querySelectorAll('.group-card')].find((c) =>
       [...c.querySelectorAll('.photo-card .name')].some((e) => e.textContent === arguments[0]));
     return card?.querySelector('.photo-card.keep .name')?.textContent ?? null;`,
    name,
  );

// Waits for the results screen of a finished scan and answers its main element.
export async function waitForResults(driver) {
  return driver.wait(until.elementLocated(By.css('main.results')), LONG, 'the results screen did not show');
}

// The texts of all elements matching `css`, in document order.
export async function texts(driver, css) {
  return driver.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);`, css);
}

// How many elements match `css`, counted in the page: a handle to a node that React removes
// between the search and the answer would make WebDriver's own search fail as stale.
export async function count(driver, css) {
  return driver.executeScript('return document.querySelectorAll(arguments[0]).length;', css);
}

// Sets the window's inner size (the web view's area), as the program's own sizes are given.
export async function setInnerSize(driver, width, height) {
  const outer = await driver.manage().window().getRect();
  const inner = await driver.executeScript('return [window.innerWidth, window.innerHeight];');
  await driver.manage().window().setRect({ width: outer.width + width - inner[0], height: outer.height + height - inner[1] });
  // The page lays itself out again a few frames after the window has its size: a figure read
  // sooner is the old size's.
  await driver.wait(
    () => driver.executeScript('return [window.innerWidth, window.innerHeight];').then(([w, h]) => w === width && h === height),
    LONG,
    `the window did not take ${width}×${height}`,
  );
  await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    let n = 0;
    const frame = () => (++n < 4 ? requestAnimationFrame(frame) : done());
    requestAnimationFrame(frame);`);
}

// Saves a PNG of the window into PELVOR_E2E_SHOTS, when set.
export async function screenshot(driver, name) {
  const dir = process.env.PELVOR_E2E_SHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, `${name}.png`), Buffer.from(await driver.takeScreenshot(), 'base64'));
}

// From now on, records every request the page sends to the native side ({op, cmd, args...})
// and, once it comes, its reply ({ok} or {error}).
export async function recordRequests(driver) {
  await driver.executeScript(`const handler = window.webkit.messageHandlers.pelvor;
    if (!window.__requests) {
      window.__requests = [];
      const send = handler.postMessage.bind(handler);
      handler.postMessage = (text) => {
        const entry = { request: JSON.parse(text), reply: undefined };
        window.__requests.push(entry);
        return send(text).then((reply) => { entry.reply = JSON.parse(reply); return reply; });
      };
    }
    window.__requests.length = 0;`);
}

// The commands recorded since `recordRequests`: [{cmd, args, reply}], reply "pending" until it came.
export async function recordedCommands(driver) {
  return driver.executeScript(
    `return window.__requests.filter((r) => r.request.op === 'invoke')
       .map((r) => ({ cmd: r.request.cmd, args: r.request.args, reply: r.reply === undefined ? 'pending' : r.reply }));`,
  );
}

// Lets the page finish what it is doing now: React renders in message tasks of their own, and
// effects may wait for a frame. Two rounds of a message task, then two frames.
export async function pageIdle(driver) {
  await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const task = () => new Promise((ok) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => ok();
      channel.port2.postMessage(0);
    });
    const frame = () => new Promise((ok) => requestAnimationFrame(() => ok()));
    task().then(task).then(frame).then(frame).then(() => done());`);
}

// Waits until the page has nothing in flight: every request recorded since `recordRequests`
// answered, and the page idle after the last answer without having sent another. Whatever an
// answer leads to (a screen, an error line, the next command) is there by then.
export async function settled(driver) {
  const unanswered = () => driver.executeScript('return window.__requests.filter((r) => r.reply === undefined).length;');
  for (;;) {
    await driver.wait(async () => (await unanswered()) === 0, LONG, 'a request stayed unanswered');
    const sent = await driver.executeScript('return window.__requests.length;');
    await pageIdle(driver);
    if ((await driver.executeScript('return window.__requests.length;')) === sent && (await unanswered()) === 0) return;
  }
}

// From now on, notes every distinct text the scanning screen shows: its label, its counter and
// whether its bar is indeterminate. A scan of a few photos may be over between two polls of
// WebDriver; the page itself notices every change.
export async function watchScanningScreen(driver) {
  await driver.executeScript(`window.__scanning = [];
    const note = () => {
      const main = document.querySelector('main.scanning');
      if (!main) return;
      const seen = [main.querySelector('.label')?.textContent, main.querySelector('.counter')?.textContent ?? null,
                    main.querySelector('.progress')?.classList.contains('indeterminate')];
      const last = window.__scanning[window.__scanning.length - 1];
      if (!last || last.join('|') !== seen.join('|')) window.__scanning.push(seen);
    };
    new MutationObserver(note).observe(document.getElementById('root'), { subtree: true, childList: true, characterData: true, attributes: true });`);
}

// What the scanning screen showed since `watchScanningScreen`: [[label, counter, indeterminate]].
export async function scanningScreenSeen(driver) {
  return driver.executeScript('return window.__scanning;');
}

// Clicks an element after bringing it to the middle of the window, clear of the header.
export async function click(driver, element) {
  // Pressed only once it has kept still for a few frames: a card still sliding in or a window still
  // settling after a resize would take the press beside it.
  await driver.executeAsyncScript(
    `const [element, done] = arguments;
     element.scrollIntoView({ block: 'center' });
     let last = '';
     let still = 0;
     let frames = 0;
     const frame = () => {
       const r = element.getBoundingClientRect();
       const now = [r.x, r.y, r.width, r.height].join();
       still = now === last ? still + 1 : 0;
       last = now;
       if (still >= 3 || !element.isConnected || ++frames > 120) done();
       else requestAnimationFrame(frame);
     };
     requestAnimationFrame(frame);`,
    element,
  );
  await element.click();
}

// Waits until every picture inside the window has loaded (or failed), e.g. before a screenshot.
export async function imagesSettled(driver) {
  await driver.wait(
    () =>
      driver.executeScript(`return [...document.images].every((i) => {
        const r = i.getBoundingClientRect();
        return i.complete || r.bottom <= 0 || r.top >= innerHeight || r.width === 0;
      })`),
    LONG,
    'pictures did not load',
  );
}

// Waits until the fonts are in and ten frames have been drawn, so that a screenshot shows the page
// as the user sees it.
export async function painted(driver) {
  await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    document.fonts.ready.then(() => { let n = 0; const frame = () => (++n < 10 ? requestAnimationFrame(frame) : done()); frame(); });`);
}

// Screenshots of the window as it is, in both themes at the window's default and smallest sizes
// (or the sizes given), named `${name}-${width}x${height}-${theme}`; the page is left as it was. A
// window already at a size is not resized, so what was scrolled into view stays there.
export async function screenshots(
  driver,
  name,
  sizes = [
    [1100, 760],
    [880, 600],
  ],
) {
  const theme = await driver.executeScript(`return document.documentElement.getAttribute('data-theme');`);
  const size = () => driver.executeScript('return [innerWidth, innerHeight]');
  const [startWidth, startHeight] = await size();
  for (const [w, h] of sizes) {
    const [width, height] = await size();
    if (width !== w || height !== h) await setInnerSize(driver, w, h);
    for (const t of ['light', 'dark']) {
      await driver.executeScript(`document.documentElement.setAttribute('data-theme', arguments[0]);`, t);
      await imagesSettled(driver);
      // The theme fades in over 0.2 s and pictures decode off the main thread: both done first. A
      // spinner never finishes, and a lazy picture out of sight (say under the viewer) never loads.
      await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
        const shown = [...document.images].filter((i) => {
          const r = i.getBoundingClientRect();
          return i.complete || (r.bottom > 0 && r.top < innerHeight && r.width > 0);
        });
        Promise.all([...ending.map((a) => a.finished), ...shown.map((i) => i.decode().catch(() => {}))])
          .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())), () => done());`);
      await screenshot(driver, `${name}-${w}x${h}-${t}`);
    }
  }
  await driver.executeScript(
    `if (arguments[0] === null) document.documentElement.removeAttribute('data-theme');
     else document.documentElement.setAttribute('data-theme', arguments[0]);`,
    theme,
  );
  const [width, height] = await size();
  if (width !== startWidth || height !== startHeight) await setInnerSize(driver, startWidth, startHeight);
}
