// The real program in its window under Xvfb, driven through WebKit's WebDriver: the window, the
// bridge between page and native side, and the automation hooks the other window tests use.
//   PELVOR_BIN=<build>/bin/pelvor node ../page/tests/run-node-tests.mjs window.test.mjs
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  ANSWER_HOOK,
  By,
  LONG,
  QUIET_STORAGE,
  closeProgram,
  dialogsShown,
  driverSession,
  makePhotoFolder,
  openProgram,
  presetStorage,
  programPids,
  queueDialogAnswers,
  recordedCommands,
  recordRequests,
  request,
  scanFolders,
  storedOnDisk,
  until,
} from './program.mjs';

const session = driverSession({ pictures: false });

// When the program's process started, in Unix milliseconds (to the kernel's 10 ms tick).
function processStartMs() {
  for (const pid of programPids(session.home)) {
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
    driver = await openProgram(session.info);
    started = processStartMs();
  });
  after(() => closeProgram(driver));

  test('shows the Pelvor window with the page', { timeout: 120000 }, async () => {
    await driver.wait(until.elementLocated(By.css('#root .app')), 60000);
    assert.equal(await driver.getTitle(), 'Pelvor');
    assert.equal(await driver.getCurrentUrl(), 'app://localhost/index.html');
    const rect = await driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [1100, 760]);
    // As the desktop of the tests asks (see startDriver): the page moves nothing over time.
    assert.equal(await driver.executeScript("return matchMedia('(prefers-reduced-motion: reduce)').matches"), true);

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
    // A request that cannot be read is refused with its reason, not left without an answer.
    for (const unreadable of [{ op: 7 }, { op: 'automation_emit', event: ['scan-progress'] }]) {
      const { error } = await request(driver, unreadable);
      assert.match(error, /^invalid request: .*type must be string, but is (number|array)$/);
    }
  });

  test('delivers an event sent from another thread to the page', { timeout: 120000 }, async () => {
    const payload = { done: 4, total: 9, phase: 2 };
    await driver.executeScript(`const deliver = window.__pelvorEmit;
      window.__pelvorEmit = (event, json) => { (window.__seen ||= []).push([event, JSON.parse(json)]); deliver(event, json); };`);
    assert.deepEqual(await request(driver, { op: 'automation_emit', event: 'scan-progress', payload }), { ok: null });
    await driver.wait(async () => (await driver.executeScript('return window.__seen || []')).length > 0, 60000);
    assert.deepEqual(await driver.executeScript('return window.__seen'), [['scan-progress', payload]]);
  });

  test('answers native dialogs from the queue the test fills', { timeout: 120000 }, async () => {
    const open = (options) => request(driver, { op: 'open_dialog', options });
    const save = (options) => request(driver, { op: 'save_dialog', options });
    await queueDialogAnswers(driver, [['/photos/a', '/photos/b'], null, '/out/review.pelvor', '/x.pelvor']);
    assert.deepEqual(await open({ directory: true, multiple: true }), { ok: ['/photos/a', '/photos/b'] });
    assert.deepEqual(await open({ directory: true, multiple: true }), { ok: null });
    assert.deepEqual(await save({ defaultPath: 'review.pelvor' }), { ok: '/out/review.pelvor' });
    assert.deepEqual(await open({ multiple: true, filters: [{ name: 'Pelvor', extensions: ['pelvor'] }] }), {
      ok: ['/x.pelvor'],
    });
    // An empty queue cancels; options are still checked first.
    assert.deepEqual(await open({}), { ok: null });
    assert.deepEqual(await open({ directory: 'yes' }), { error: 'invalid dialog options: directory' });
    assert.deepEqual(await request(driver, { op: 'automation_dialog_answers', answers: [3] }), {
      error: 'a dialog answer is null, a path or a list of paths',
    });
    const shown = await dialogsShown(driver);
    assert.deepEqual(
      shown.map((d) => d.kind),
      ['open', 'open', 'save', 'open', 'open'],
    );
    assert.deepEqual(shown[2].options, { defaultPath: 'review.pelvor' });
  });

  test('serves local files as asset URLs and stays on its own origin', { timeout: 120000 }, async () => {
    // A one-pixel PNG under a name that needs escaping, a folder, and a relative path.
    const photo = join(session.home, 'a photo #1.png');
    writeFileSync(
      photo,
      Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64'),
    );
    const loaded = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const url = (p) => 'asset://localhost/' + encodeURIComponent(p);
       const load = (p) => new Promise((ok) => {
         const img = new Image();
         img.onload = () => ok(img.naturalWidth);
         img.onerror = () => ok('failed');
         img.src = url(p);
       });
       Promise.all([load(arguments[0]), load(arguments[1]), load('relative.png')]).then(done);`,
      photo,
      session.home,
    );
    assert.deepEqual(loaded, [1, 'failed', 'failed']);

    await driver.executeScript(`window.open('https://example.org/'); location.href = 'https://example.org/';`);
    // The page asks the native side about both before it sends a request after them (once the
    // navigation's own task has run), and the native side decides in the order it is asked: by
    // the answer to that request, a window or an address let through would be there.
    await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       setTimeout(() => window.webkit.messageHandlers.pelvor.postMessage(arguments[0]).then(done, done), 0);`,
      JSON.stringify({ op: 'invoke', cmd: 'app_version', args: {} }),
    );
    assert.equal(await driver.getCurrentUrl(), 'app://localhost/index.html');
    assert.equal((await driver.getAllWindowHandles()).length, 1);
  });

  test('runs only its own script: injected markup, inline and evaluated script stay dead', { timeout: 120000 }, async () => {
    const refused = ['frame-src', 'img-src', 'script-src-elem', 'style-src-elem'];
    await driver.executeScript(
      `const seen = window.__refusals = { violations: [], pictureDone: false, ran: [] };
       document.addEventListener('securitypolicyviolation', (e) => seen.violations.push(e.effectiveDirective));
       window.__ran = seen.ran;
       // What a file name carrying markup could try, were it ever written into the document.
       const holder = seen.holder = document.createElement('div');
       holder.innerHTML = '<img src="x" onerror="window.__ran.push(1)"><iframe src="https://example.org/"></iframe>';
       // The handler written into the picture comes before this one.
       for (const end of ['load', 'error']) holder.querySelector('img').addEventListener(end, () => { seen.pictureDone = true; });
       document.body.append(holder);
       const inline = seen.inline = document.createElement('script');
       inline.textContent = 'window.__ran.push(2)';
       document.body.append(inline);
       seen.evaluated = 'blocked';
       try { seen.evaluated = (0, eval)('3'); } catch (e) { seen.evaluated = e.name; }
       const style = seen.style = document.createElement('style');
       style.textContent = 'body { display: none !important; }';
       document.head.append(style);
       const remote = new Image();
       remote.src = 'https://example.org/a.png';`,
    );
    // Refusals come as events: the outcome is whole once each has come and the picture's load
    // has ended. Should one never come, the assertions below say which.
    await driver
      .wait(
        () =>
          driver.executeScript(
            `const seen = window.__refusals;
             return seen.pictureDone && arguments[0].every((d) => seen.violations.includes(d));`,
            refused,
          ),
        LONG,
      )
      .catch(() => {});
    const outcome = await driver.executeScript(
      `const seen = window.__refusals;
       const hidden = getComputedStyle(document.body).display === 'none';
       seen.holder.remove(); seen.inline.remove(); seen.style.remove();
       return { ran: seen.ran, evaluated: seen.evaluated, hidden, violations: [...new Set(seen.violations)].sort() };`,
    );
    assert.deepEqual(outcome.ran, []);
    assert.equal(outcome.evaluated, 'EvalError');
    assert.equal(outcome.hidden, false);
    for (const directive of refused)
      assert.ok(outcome.violations.includes(directive), `${directive} not refused: ${outcome.violations}`);
  });
});

describe('a large answer', () => {
  let driver;
  const photos = 500;
  before(async () => {
    driver = await openProgram(session.info);
    await presetStorage(driver, QUIET_STORAGE);
  });
  after(() => closeProgram(driver));

  // Regroups as the page would, for the document numbered `doc` (by default the page's own):
  // the reply's first characters, or the text it was refused with, and what was handed over.
  const regroup = (withPhotos, doc = undefined) =>
    driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const message = JSON.parse(arguments[0]);
       message.doc = message.doc ?? window.__pelvorDocument;
       const deliver = window.__pelvorDeliver;
       const handed = [];
       window.__pelvorDeliver = (token, value) => {
         handed.push({ token, photos: value.ok.photos.length, total: value.ok.total_files });
         deliver(token, value);
       };
       ${ANSWER_HOOK}
       message.id = window.__testRequestId();
       const answered = (text) => {
         window.__pelvorDeliver = deliver;
         done({ head: text.slice(0, 40), handed });
       };
       window.webkit.messageHandlers.pelvor.postMessage(JSON.stringify(message)).then(
         (text) => (JSON.parse(text).later === true ? window.__testAnswers.set(message.id, answered) : answered(text)),
         (error) => {
           window.__pelvorDeliver = deliver;
           done({ refused: String(error), handed });
         },
       );`,
      JSON.stringify({ op: 'invoke', cmd: 'regroup', args: { threshold: 28, withPhotos }, doc }),
    );

  test('reaches the page already read beside its reply, a small one as its text', { timeout: 300000 }, async () => {
    const folder = makePhotoFolder(session.home, 'small', photos);
    await driver.wait(until.elementLocated(By.css('main.home')), LONG);
    assert.deepEqual(await request(driver, { op: 'invoke', cmd: 'scan_folder', args: { paths: [folder] } }), {
      ok: photos,
    });
    // The photos of 500 files come beside the reply, under the number that the reply names.
    const large = await regroup(true);
    assert.equal(large.handed.length, 1);
    assert.deepEqual([large.handed[0].photos, large.handed[0].total], [photos, photos]);
    assert.equal(large.head, `{"delivered":${large.handed[0].token}}`);
    const small = await regroup(false);
    assert.deepEqual(small.handed, []);
    assert.match(small.head, /^\{"ok":\{"photos":\[\],"groups":/);

    // The page's own scan of the folder shows its results from such an answer.
    await recordRequests(driver);
    await scanFolders(driver, [folder]);
    const replies = (await recordedCommands(driver))
      .filter((c) => c.cmd === 'regroup' && c.args.withPhotos)
      .map((c) => Object.keys(c.reply).join());
    assert.ok(replies.length > 0);
    assert.deepEqual(new Set(replies), new Set(['delivered']));
  });

  // An answer for the page as it was before a reload is never handed to the new page (which
  // would keep it unread); the new page's own request is answered as ever.
  test('for a page that has been reloaded is dropped; the new page asks again', { timeout: 300000 }, async () => {
    const earlier = await driver.executeScript('return window.__pelvorDocument;');
    assert.equal(typeof earlier, 'number');
    await driver.navigate().refresh();
    await driver.wait(until.elementLocated(By.css('main.home')), LONG);
    const now = await driver.executeScript('return window.__pelvorDocument;');
    assert.notEqual(now, earlier);

    const stale = await regroup(true, earlier);
    assert.match(stale.refused ?? stale.head, /the page that asked is gone/);
    const again = await regroup(true);
    const token = again.head.match(/^\{"delivered":(\d+)\}$/)?.[1];
    assert.ok(token, again.head);
    assert.deepEqual(
      again.handed.filter((h) => h.token === Number(token)).map((h) => [h.photos, h.total]),
      [[photos, photos]],
    );
  });
});

// One start of the program that stores the dark theme, and waits until it is on disk.
async function storeDarkTheme() {
  const first = await openProgram(session.info);
  try {
    // After the page's own start-up has written its theme, which would otherwise overwrite this one.
    await first.wait(() => first.executeScript(`return localStorage.getItem('pelvor-theme') !== null;`), LONG, 'no theme at start');
    await first.executeScript(`localStorage.setItem('pelvor-theme', 'dark');`);
    await storedOnDisk(first, session.home, { 'pelvor-theme': 'dark' });
  } finally {
    await closeProgram(first);
  }
}

test('keeps a stored preference across a restart', { timeout: 300000 }, async () => {
  await storeDarkTheme();
  const second = await openProgram(session.info);
  try {
    assert.equal(await second.executeScript(`return localStorage.getItem('pelvor-theme');`), 'dark');
  } finally {
    await closeProgram(second);
  }
  assert.ok(existsSync(join(session.home, 'data', 'app.pelvor.desktop', 'webview')), 'web view storage not in the data folder');
});

// Every frame the X screen shows of the window, from the moment it first maps until the page has
// drawn, with the dark theme stored: none is light, neither the web view's own ground before the
// page nor the page's first frames.
test('shows a stored dark theme from its very first frame', { timeout: 300000 }, async () => {
  await storeDarkTheme();

  const grabber = spawn(process.env.PELVOR_FRAME_GRABBER, ['Pelvor'], { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  const ended = new Promise((ok) => grabber.on('exit', ok));
  // Watching before the program starts: the earlier window has gone by then.
  await new Promise((ok) =>
    grabber.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.startsWith('ready\n')) ok();
    }),
  );
  const second = await openProgram(session.info);
  try {
    await second.executeAsyncScript(`const done = arguments[arguments.length - 1];
      document.fonts.ready.then(() => { let n = 0; const frame = () => (++n < 10 ? requestAnimationFrame(frame) : done()); frame(); });`);
    assert.equal(await second.executeScript(`return document.documentElement.getAttribute('data-theme');`), 'dark');
  } finally {
    grabber.stdin.end();
    await ended;
    await closeProgram(second);
  }
  const shares = out
    .split('\n')
    .filter((l) => l.startsWith('frame '))
    .map((l) => Number(l.split(' ')[2]));
  assert.ok(shares.length > 0, 'no frame of the window was grabbed');
  // The dark home screen has a few light letters; a light ground would fill the window.
  const light = shares.filter((share) => share > 0.25);
  assert.deepEqual(light, [], `${light.length} of ${shares.length} frames were light`);
});
