// What the window tests share: WebKit's WebDriver, the real program in its window, requests to
// its test-only automation hooks, the generated photo folders, keys pressed in the window, and the
// steps a user takes through the page.
//
//   const session = programSession();        // one driver and one running program per file
//   test('...', async () => { const driver = session.driver; ... });
//
//   const session = driverSession();         // one driver per file, a program per test
//   test('...', async () => { const driver = await openProgram(session.info); ... });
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
const { By, Capabilities, Key, WebDriver, until } = require('selenium-webdriver');
const http = require('selenium-webdriver/http');

export { By, Key, until };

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

// What a log of this test file (and of its part, see `splitInto`) is named after: files and parts
// run side by side.
const logStem = () =>
  [basename(process.argv[1] ?? 'e2e', '.test.mjs'), process.env.PELVOR_E2E_PART].filter(Boolean).join('-');

// The file the driver's and the program's messages go to: a program left running must not hold
// this process's output open.
function logFile(home, logName) {
  const logDir = process.env.PELVOR_E2E_LOG_DIR;
  return openSync(logDir ? join(logDir, logName) : join(home, logName), 'w');
}

// Starts WebKitWebDriver for one test file, with the program's folders in `home`. Its log is named
// after the test file, which may run beside the others. `driverArgs` go to the driver.
export async function startDriver(home, logName = `driver-${logStem()}.log`, driverArgs = [], env = {}) {
  assert.ok(binary && existsSync(binary), 'PELVOR_BIN must name the built program');
  const port = await freePort();
  const server = `http://127.0.0.1:${port}`;
  // The program inherits the driver's environment.
  const log = logFile(home, logName);
  const proc = spawn('WebKitWebDriver', [`--port=${port}`, ...driverArgs], { stdio: ['ignore', log, log], env: programEnv(home, env) });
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
// `env` is added to the program's environment.
export async function startProgramOnItsOwn(home, logName = `program-${logStem()}.log`, env = {}) {
  assert.ok(binary && existsSync(binary), 'PELVOR_BIN must name the built program');
  const inspector = `127.0.0.1:${await freePort()}`;
  const log = logFile(home, logName);
  const program = spawn(binary, ['--automation'], {
    stdio: ['ignore', log, log],
    env: programEnv(home, { ...env, WEBKIT_INSPECTOR_SERVER: inspector }),
  });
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

// The web processes started for the program under `home`: WebKit's page processes among its
// descendants.
export function pageProcesses(home) {
  const parents = new Map();
  const names = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      const close = stat.lastIndexOf(')');
      names.set(Number(pid), stat.slice(stat.indexOf('(') + 1, close));
      parents.set(Number(pid), Number(stat.slice(close + 2).split(' ')[1]));
    } catch {
      // gone
    }
  }
  const programs = new Set(programPids(home));
  const descends = (pid) => {
    for (let p = parents.get(pid); p !== undefined && p > 1; p = parents.get(p)) if (programs.has(p)) return true;
    return false;
  };
  return [...names].filter(([pid, name]) => name.startsWith('WebKitWebProces') && descends(pid)).map(([pid]) => pid);
}

// Ends the page's process of the program under `home` by its pid, as a fault in the renderer would.
export function endPageProcess(home) {
  const pids = pageProcesses(home);
  assert.ok(pids.length > 0, 'no page process found');
  for (const pid of pids) process.kill(pid, 'SIGKILL');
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

// A temporary home for a test's programs, with an empty Pictures folder when `pictures`.
export function temporaryHome(pictures = true) {
  const home = mkdtempSync(join(tmpdir(), 'pelvor-e2e-'));
  if (pictures) mkdirSync(join(home, 'Pictures'), { recursive: true });
  return home;
}

// One driver for a whole test file, whose tests each open and close programs of their own
// (`openProgram(session.info)`), one after another in the same home.
export function driverSession({ pictures = true } = {}) {
  const session = { home: temporaryHome(pictures), info: undefined };
  before(async () => {
    session.info = await startDriver(session.home);
  });
  after(() => {
    stopDriver(session.info);
    removeHome(session.home);
  });
  return session;
}

// One driver and one running program for a whole test file. `storage` is preset before the test
// starts (by default neither the guide nor the review request shows); `env` is added to the
// program's environment.
export function programSession({ args = [], storage = QUIET_STORAGE, env = {} } = {}) {
  const session = { home: temporaryHome(true), driver: undefined, info: undefined };
  before(async () => {
    session.info = await startDriver(session.home, undefined, [], env);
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

// A test file may be split into parts that CTest runs as entries of their own, side by side (see
// CMakeLists.txt): a part's entry runs that part's tests alone (PELVOR_E2E_PART), and the file's own
// entry the tests of no part split off (PELVOR_E2E_PARTS, separated by commas). Run by hand, a file
// runs all its tests. Answers the options of a test of `part`, one of `parts` (none: the file's own).
export function splitInto(parts) {
  const only = process.env.PELVOR_E2E_PART;
  const apart = (process.env.PELVOR_E2E_PARTS ?? '').split(',').filter(Boolean);
  for (const part of [only ?? [], apart].flat()) assert.ok(parts.includes(part), `no part ${part} here, only ${parts.join(', ')}`);
  return (part = undefined) => {
    const elsewhere = part === undefined ? "runs in the file's own entry" : `runs in the entry of part ${part}`;
    if (only !== undefined) return { skip: part === only ? false : elsewhere };
    return { skip: part !== undefined && apart.includes(part) ? elsewhere : false };
  };
}

// Posts one request the way the page's host module does and answers the parsed reply.
export async function request(driver, message) {
  const text = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     ${ANSWER_HOOK}
     const message = JSON.parse(arguments[0]);
     message.id = message.id ?? window.__testRequestId();
     window.webkit.messageHandlers.pelvor.postMessage(JSON.stringify(message)).then(
       (first) => (JSON.parse(first).later === true ? window.__testAnswers.set(message.id, done) : done(first)),
       (e) => done(JSON.stringify({ rejected: String(e) })),
     );`,
    JSON.stringify(message),
  );
  return JSON.parse(text);
}

// A script that lets a test send requests of its own beside the page's: the window answers a
// request it takes through `__pelvorAnswer(id, reply)`, and answers named by
// `__testRequestId()` also go to `__testAnswers.get(id)` (the page drops names it never gave).
export const ANSWER_HOOK = `if (!window.__testAnswers) {
  window.__testAnswers = new Map();
  let last = 0;
  window.__testRequestId = () => 'test-' + ++last;
  const answer = window.__pelvorAnswer;
  window.__pelvorAnswer = (id, reply) => {
    const take = window.__testAnswers.get(id);
    window.__testAnswers.delete(id);
    if (take) take(reply);
    // Passed on in any case: what records requests sees the test's answers too.
    answer(id, reply);
  };
}`;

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

// Scans `folders` chosen on the home screen, and waits for the results.
export async function scanFolders(driver, folders) {
  await chooseFolders(driver, folders);
  await waitForResults(driver);
}

// Shows the Duplicates tab (the second, in any language) once its group cards are there.
export async function openDuplicates(driver) {
  await openTab(driver, 1);
  await find(driver, '.group-card');
}

// `folders` dragged onto the middle of the window from another application's window (the test
// tool beside the program), which hovers there until the page shows its drop frame, runs
// `whileHovering`, and drops. Answers how the tool ended: status 0 when the drop was accepted.
export async function dropFolders(driver, folders, whileHovering = async () => {}) {
  const rect = await driver.manage().window().getRect();
  const source = spawn(
    process.env.PELVOR_DRAG_SOURCE,
    [String(rect.x + Math.round(rect.width / 2)), String(rect.y + Math.round(rect.height / 2)), ...folders],
    { stdio: ['pipe', 'ignore', 'pipe'] },
  );
  let stderr = '';
  source.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const ended = new Promise((ok) => source.on('exit', (status) => ok({ status, stderr })));
  try {
    await driver.wait(until.elementLocated(By.css('.app.dropping')), LONG, 'no drop frame while dragging');
    await whileHovering();
  } finally {
    source.stdin.end('drop\n');
  }
  return ended;
}

// Waits until an element matches `css` and answers it.
export const find = (driver, css) => driver.wait(until.elementLocated(By.css(css)), LONG, `no ${css}`);

// Shows the results tab `which`: the start of its label, or its place (0 the first) in any language.
export async function openTab(driver, which) {
  const tab =
    typeof which === 'number'
      ? (await driver.findElements(By.css('.tabs .tab')))[which]
      : await driver.findElement(By.xpath(`//button[contains(@class,'tab')][starts-with(normalize-space(), '${which}')]`));
  await click(driver, tab);
}

// Waits until nothing matches `css`.
export const gone = (driver, css, message = `${css} stayed`) => driver.wait(async () => (await count(driver, css)) === 0, LONG, message);

// Waits for the dialog whose label is `name` and answers it.
export const dialog = (driver, name) => find(driver, `[role=dialog][aria-label=${JSON.stringify(name)}]`);

// The text content of `target`, an element or the first one matching a selector (null without
// one), whatever an animation's opacity: WebDriver's own text is the visible text.
export const textOf = (driver, target) =>
  typeof target === 'string'
    ? driver.executeScript('return document.querySelector(arguments[0])?.textContent ?? null;', target)
    : driver.executeScript('return arguments[0].textContent;', target);

// In the page: the Duplicates group card that holds the photo named `arguments[0]`.
const CARD_OF = `[...document.querySelectorAll('.group-card')].find((c) =>
  [...c.querySelectorAll('.photo-card .name')].some((e) => e.textContent === arguments[0]))`;

// The Duplicates group card that holds the photo `name`; null without one.
export const cardOf = (driver, name) => driver.executeScript(`return ${CARD_OF} ?? null;`, name);

// The kept photo of the Duplicates group card that holds the photo `name`; null without one.
export const keptWith = (driver, name) =>
  driver.executeScript(`return ${CARD_OF}?.querySelector('.photo-card.keep .name')?.textContent ?? null;`, name);

// The photo card of the photo `name` on the Duplicates tab.
export const photoCard = (driver, name) =>
  driver.findElement(By.xpath(`//button[contains(@class,'photo-card')][.//span[@class='name'][.=${JSON.stringify(name)}]]`));

// Keeps the photo `name` in place of its group's kept one, and waits until its card says so.
export async function keepPhoto(driver, name) {
  await click(driver, await photoCard(driver, name));
  await driver.wait(async () => (await keptWith(driver, name)) === name, LONG, 'the keep choice did not move');
}

// Opens the trash confirmation of the group that holds the photo `name`.
export async function trashGroupOf(driver, name) {
  const card = await cardOf(driver, name);
  assert.ok(card, `no group holds ${name}`);
  await click(driver, await card.findElement(By.css('.group-foot .btn-danger')));
  await find(driver, '.modal-wide .review-grid');
}

// The names in the trash confirmation, once it shows them.
export async function reviewNames(driver) {
  await find(driver, '.review-cell .review-name');
  return texts(driver, '.review-cell .review-name');
}

// Send from the top bar, then its ".pelvor file": answers the Export dialog once it shows. The
// controls are found by their place, so that this works in every language.
export async function openExport(driver) {
  await click(driver, await find(driver, '.topbar .trash-link[title]'));
  await find(driver, '[role=dialog] .project-mode');
  await click(driver, (await driver.findElements(By.css('[role=dialog] .project-mode'))).at(-1));
  return find(driver, '[role=dialog]:has(.project-check)');
}

// On the home screen, "Open a .pelvor project" answered with `project` through the queue: answers
// the dialog that opens.
export async function openProjectFromHome(driver, project) {
  await queueDialogAnswers(driver, [project]);
  await find(driver, 'main.home');
  await click(driver, (await driver.findElements(By.css('main.home .btn-quiet'))).at(-1));
  return dialog(driver, 'Open a project');
}

// The review written to the project file `${dest}.pelvor` as Export writes it, its photos' mode
// "thumbnails" or "originals"; answers the file's path.
export async function exportProject(driver, dest, mode = 'thumbnails') {
  const saved = await request(driver, {
    op: 'invoke',
    cmd: 'export_project',
    args: { dest, mode, threshold: 28, name: basename(dest), password: null },
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  return `${dest}.pelvor`;
}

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

// The page's requests and the window's answers pass through one hook, put in once per page: it
// records them (see `recordRequests`) and holds back the answers a test asks it to hold (see
// `holdAnswers`). A request whose answer is held is marked so in the record until its hold ends:
// the waits here never wait for what the test holds itself.
const REQUEST_HOOK = `if (!window.__requestHook) {
  const handler = window.webkit.messageHandlers.pelvor;
  const send = handler.postMessage.bind(handler);
  const hook = (window.__requestHook = { holds: [], serial: 0 });
  window.__requests = [];
  handler.postMessage = (text) => {
    const request = JSON.parse(text);
    const entry = { request, reply: undefined, held: undefined };
    window.__requests.push(entry);
    const hold = hook.holds.find((h) => h.active && h.matches(request));
    if (hold) {
      entry.held = hold;
      hold.sent.set(request.id, entry);
    }
    return send(text).then((reply) => {
      const first = JSON.parse(reply);
      if (first.later === true) return reply;
      const passOn = (ok) => {
        entry.reply = first;
        ok(reply);
      };
      if (entry.held?.active) return new Promise((ok) => entry.held.answers.push({ entry, passOn: () => passOn(ok) }));
      entry.held = undefined;
      entry.reply = first;
      return reply;
    });
  };
  const answer = window.__pelvorAnswer;
  window.__pelvorAnswer = (id, reply) => {
    const hold = hook.holds.find((h) => h.sent.has(id));
    const entry = hold?.sent.get(id) ?? window.__requests.find((r) => r.request.id === id);
    const passOn = () => {
      if (entry) entry.reply = JSON.parse(reply);
      answer(id, reply);
    };
    if (hold?.active) return hold.answers.push({ entry, passOn });
    if (entry) entry.held = undefined;
    passOn();
  };
}`;

// From now on, records every request the page sends to the native side ({op, cmd, args...})
// and, once the page has it, its reply ({ok} or {error}): at once when the window refused the
// request, else through the page's answer call. What was recorded before is forgotten.
export async function recordRequests(driver) {
  await driver.executeScript(`${REQUEST_HOOK}
    window.__requests.length = 0;`);
}

// Holds back the window's answers to the page's requests that `pattern` names ({cmd, args}: the
// command, and those of its arguments that must be as given) until the hold is released: the
// native side works as usual, only the page hears later. Neither `settled` nor `pressKeys` waits
// for a request held here. Answers the hold:
//   answered(): how many answers it holds;  release(): gives them to the page, in the order they
//   came, and ends the hold (what comes later passes).
// A test releases what it holds whether it passes or fails: see `withHeldAnswers`.
export async function holdAnswers(driver, pattern) {
  const id = await driver.executeScript(
    `${REQUEST_HOOK}
     const { cmd, args = {} } = arguments[0];
     const hook = window.__requestHook;
     const hold = {
       id: ++hook.serial,
       active: true,
       sent: new Map(),
       answers: [],
       matches: (r) => r.op === 'invoke' && r.cmd === cmd && Object.entries(args).every(([k, v]) => JSON.stringify(r.args?.[k]) === JSON.stringify(v)),
     };
     hook.holds.push(hold);
     return hold.id;`,
    pattern,
  );
  const released = `const hook = window.__requestHook;
    const hold = hook?.holds.find((h) => h.id === arguments[0]);`;
  return {
    answered: () => driver.executeScript(`${released} return hold ? hold.answers.length : 0;`, id),
    release: () =>
      driver.executeScript(
        `${released}
         if (!hold) return;
         hold.active = false;
         hook.holds.splice(hook.holds.indexOf(hold), 1);
         for (const entry of hold.sent.values()) entry.held = undefined;
         for (const { passOn } of hold.answers.splice(0)) passOn();`,
        id,
      ),
  };
}

// Runs `body(hold)` with the answers `pattern` names held (see `holdAnswers`), and releases them
// when it ends, whether it passed or failed: the tests after it get their answers as they come.
export async function withHeldAnswers(driver, pattern, body) {
  const hold = await holdAnswers(driver, pattern);
  let failed = true;
  try {
    const value = await body(hold);
    failed = false;
    return value;
  } finally {
    // A failure may have taken the page with it: then there is nothing left to release.
    await hold.release().catch((e) => {
      if (!failed) throw e;
    });
  }
}

// The commands recorded since `recordRequests`: [{cmd, args, reply}], reply "pending" until it came.
export async function recordedCommands(driver) {
  return driver.executeScript(
    `return window.__requests.filter((r) => r.request.op === 'invoke')
       .map((r) => ({ cmd: r.request.cmd, args: r.request.args, reply: r.reply === undefined ? 'pending' : r.reply }));`,
  );
}

// Waits until a command `cmd` recorded since `recordRequests` (one whose arguments pass `matches`)
// has its answer.
export async function commandAnswered(driver, cmd, matches = () => true) {
  await driver.wait(
    async () => (await recordedCommands(driver)).some((c) => c.cmd === cmd && matches(c.args) && c.reply !== 'pending'),
    LONG,
    `no answered ${cmd}`,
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

// The page's delays pass through one hook, put in once per page: those of the lengths a test
// holds wait for the test instead of the clock (see `holdDelays`).
const DELAY_HOOK = `if (!window.__delayHook) {
  const set = window.setTimeout.bind(window);
  const clear = window.clearTimeout.bind(window);
  const hook = (window.__delayHook = { lengths: [], held: [], set, clear });
  // The held delays of a length still to run; runs them, in the order they were asked for.
  hook.waiting = (ms) => hook.held.filter((h) => h.ms === ms && !h.done && h.timer === undefined);
  hook.run = (ms) => {
    for (const h of hook.waiting(ms)) {
      h.done = true;
      h.run();
    }
  };
  window.setTimeout = (run, ms, ...rest) => {
    if (!hook.lengths.includes(ms)) return set(run, ms, ...rest);
    // A timer that never fires lends the delay an id of the page's own.
    const id = set(() => {}, 2147483647);
    hook.held.push({ id, ms, run: () => run(...rest), done: false, timer: undefined });
    return id;
  };
  window.clearTimeout = (id) => {
    for (const h of hook.held)
      if (h.id === id) {
        h.done = true;
        if (h.timer !== undefined) clear(h.timer);
      }
    clear(id);
  };
}`;

// From now on the page's delays of these lengths wait for the test instead of the clock: each runs
// only when `runDelays` says, and one the page cancels meanwhile never runs. Lengths held before
// stay held. A test releases what it holds whether it passes or fails: see `withHeldDelays`.
export async function holdDelays(driver, lengths) {
  await driver.executeScript(
    `${DELAY_HOOK}
     const hook = window.__delayHook;
     hook.lengths = [...new Set([...hook.lengths, ...arguments[0]])];`,
    lengths,
  );
}

// Ends every hold on the page's delays: each held one still to run starts on the clock with its
// whole length, as if it had just been asked for, and delays asked for from now on are the page's
// own again.
export async function releaseDelays(driver) {
  await driver.executeScript(`const hook = window.__delayHook;
    if (!hook) return;
    hook.lengths = [];
    for (const h of hook.held.splice(0)) {
      if (h.done || h.timer !== undefined) continue;
      hook.clear(h.id);
      h.timer = hook.set(() => {
        h.done = true;
        h.run();
      }, h.ms);
      // Cancelled by the id the page was given.
      hook.held.push(h);
    }`);
}

// Runs `body()` with the page's delays of these lengths held (see `holdDelays`), and releases
// them when it ends, whether it passed or failed.
export async function withHeldDelays(driver, lengths, body) {
  await holdDelays(driver, lengths);
  let failed = true;
  try {
    const value = await body();
    failed = false;
    return value;
  } finally {
    await releaseDelays(driver).catch((e) => {
      if (!failed) throw e;
    });
  }
}

// Waits until the page has asked for a delay of `ms` that is held. In the page,
// `window.__delayHook.run(ms)` runs the held delays of that length (say, from a listener).
export async function delayAsked(driver, ms) {
  await driver.wait(async () => (await driver.executeScript('return window.__delayHook.waiting(arguments[0]).length;', ms)) > 0, LONG, `no delay of ${ms} ms`);
}

// Waits until the page has asked for a delay of `ms`, then runs every one of that length it holds.
export async function runDelays(driver, ms) {
  await delayAsked(driver, ms);
  await driver.executeScript('window.__delayHook.run(arguments[0]);', ms);
  await pageIdle(driver);
}

// Waits until the page has nothing in flight: every request recorded since `recordRequests`
// answered (but those whose answers the test holds, see `holdAnswers`), and the page idle after
// the last answer without having sent another. Whatever an answer leads to (a screen, an error
// line, the next command) is there by then.
export async function settled(driver) {
  const awaited = 'window.__requests.filter((r) => r.reply === undefined && !r.held)';
  const unanswered = () => driver.executeScript(`return ${awaited}.length;`);
  for (;;) {
    await driver.wait(async () => (await unanswered()) === 0, LONG).catch(async () => {
      const open = await driver.executeScript(`return ${awaited}.map((r) => r.request);`);
      throw new Error(`a request stayed unanswered: ${JSON.stringify(open)}`);
    });
    const sent = await driver.executeScript('return window.__requests.length;');
    await pageIdle(driver);
    if ((await driver.executeScript('return window.__requests.length;')) === sent && (await unanswered()) === 0) return;
  }
}

// The key the page sees (KeyboardEvent.code, "Shift+" when held) for a key the tests press. The
// code, not the key's name: WebDriver's Shift+Tab reaches the page as an "Unidentified" key.
const KEY_CODES = new Map([
  [Key.TAB, 'Tab'],
  [Key.ENTER, 'Enter'],
  [Key.ESCAPE, 'Escape'],
  [Key.ARROW_LEFT, 'ArrowLeft'],
  [Key.ARROW_UP, 'ArrowUp'],
  [Key.ARROW_RIGHT, 'ArrowRight'],
  [Key.ARROW_DOWN, 'ArrowDown'],
  [' ', 'Space'],
]);
function keySeen(key) {
  const held = [key].flat();
  const last = held.at(-1);
  const code = KEY_CODES.get(last) ?? (/^[a-z]$/i.test(last) ? `Key${last.toUpperCase()}` : /^\d$/.test(last) ? `Digit${last}` : last);
  return `${held.includes(Key.SHIFT) ? 'Shift+' : ''}${code}`;
}

// Real key presses into the program's window, sent as one action: a key is a `Key` or a character,
// or a list of keys held down around its last one ([Key.SHIFT, Key.TAB]). The window deals with
// each key before it takes the next, and the page notes, as each key comes, what the one before
// left (a small recorder that sees every key first): `probe`, the body of a script run in the page,
// and the requests sent since. Answers, once the page has settled after the last key, for each key:
// { key: as the page saw it, e.g. "Shift+Tab", after: what `probe` answered once the page had dealt
// with it, requests: [{op, cmd, ...}] }. Recording starts afresh here (see `recordRequests`):
// what was recorded before the keys is forgotten.
export async function pressKeys(driver, keys, probe = 'return null;') {
  // Keys go to the window that has the focus: the program's own window is made the focused one
  // first, as a user's click on it would.
  await driver.switchTo().window(await driver.getWindowHandle());
  await recordRequests(driver);
  await driver.executeScript(`const log = (window.__keyLog = { probe: () => { ${probe} }, keys: [] });
    // The state a key left, read when the next one comes (or at the end).
    log.close = () => {
      const last = log.keys[log.keys.length - 1];
      if (last && last.after === undefined) Object.assign(last, { after: log.probe(), to: window.__requests.length });
    };
    log.seen = (e) => {
      log.close();
      const modifier = ['Shift', 'Control', 'Alt', 'Meta'].includes(e.key) || /^(Shift|Control|Alt|Meta)(Left|Right)$/.test(e.code);
      if (!modifier) log.keys.push({ key: (e.shiftKey ? 'Shift+' : '') + e.code, from: window.__requests.length });
    };
    // On the window, capturing: before any listener of the page.
    if (!window.__keyRecorder) {
      window.__keyRecorder = true;
      window.addEventListener('keydown', (e) => window.__keyLog.seen(e), { capture: true });
    }`);
  const actions = driver.actions();
  for (const key of keys) {
    const held = [key].flat();
    const last = held.pop();
    for (const k of held) actions.keyDown(k);
    actions.sendKeys(last);
    for (const k of held.reverse()) actions.keyUp(k);
  }
  await actions.perform();
  await settled(driver);
  const pressed = await driver.executeScript(`const log = window.__keyLog;
    log.close();
    return log.keys.map((k) => ({ key: k.key, after: k.after, requests: window.__requests.slice(k.from, k.to).map((r) => r.request) }));`);
  assert.deepEqual(
    pressed.map((k) => k.key),
    keys.map(keySeen),
    'the page did not see the keys pressed',
  );
  return pressed;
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
