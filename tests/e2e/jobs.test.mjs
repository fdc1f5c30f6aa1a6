// One job at a time, followed by the page that shows it: a scan outlives the page's process and the
// page that comes back shows it and then its results; a scan asked for while another runs is refused
// with a word beside the running one, which is shown; a project opening shows its progress from its
// dialog's close, a page that comes back during its first regroup shows that progress and then the
// review, and a scan asked for during the opening is refused; a scan started right after it shows
// only its own progress and results; a move whose answer the page never received is told by the
// page that comes back. A job is held at its next progress event, or at an opening's or a first
// regroup's start (the program's automation hold), for as long as a test needs it to run, whatever
// the machine's speed, and released when the test is done looking.
import assert from 'node:assert/strict';
import { renameSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  ANSWER_HOOK,
  By,
  LONG,
  QUIET_STORAGE,
  chooseFolders,
  click,
  commandAnswered,
  count,
  dropFolders,
  endPageProcess,
  exportProject,
  find,
  gone,
  makePhotoFolder,
  openDuplicates,
  openProjectFromHome,
  presetStorage,
  queueDialogAnswers,
  recordRequests,
  recordedCommands,
  removeHome,
  request,
  scanFolders,
  startProgramOnItsOwn,
  stopDriver,
  temporaryHome,
  screenshots,
  textOf,
  texts,
  trashGroupOf,
  waitForResults,
} from './program.mjs';

// Each test runs its own program, started by the test (WebKit ends the driver's session with the
// page's process, and a new session reaches the same program).
async function ownProgram(t, name) {
  const home = temporaryHome();
  const running = await startProgramOnItsOwn(home, `program-jobs-${name}.log`);
  // The program is ended by its pid, a job still held or not.
  t.after(() => {
    stopDriver(running.driverInfo);
    removeHome(home);
  });
  const driver = await running.connect();
  await presetStorage(driver, QUIET_STORAGE);
  return { home, running, driver };
}

const hold = async (driver) => assert.deepEqual(await request(driver, { op: 'automation_hold_jobs' }), { ok: null });
const release = async (driver) => assert.deepEqual(await request(driver, { op: 'automation_release_jobs' }), { ok: null });
const jobStatus = async (driver) => (await request(driver, { op: 'invoke', cmd: 'job_status', args: {} })).ok;

// What the results show: the summary and each tab's label with its count.
const shownResults = async (driver) => ({ summary: await texts(driver, '.summary .text'), tabs: await texts(driver, '.tabs .tab') });

// The scan screen of a held job: it stands at its first progress, with a counter.
async function heldOnScreen(driver) {
  await find(driver, 'main.scanning .counter');
  return { label: await textOf(driver, 'main.scanning .label'), counter: await textOf(driver, 'main.scanning .counter') };
}

// From now on, notes every distinct state of the page's screen: its main element, the scanning
// screen's label, counter and Stop, the summary of the results, and whether a dialog shows. The
// page notices each change itself, however quickly the next one follows.
async function watchScreens(driver) {
  await driver.executeScript(`window.__screens = [];
    const note = () => {
      const main = document.querySelector('main');
      const seen = {
        main: main?.className ?? null,
        label: main?.querySelector('.label')?.textContent ?? null,
        counter: main?.querySelector('.counter')?.textContent ?? null,
        stop: main?.classList.contains('scanning') ? main.querySelector('.btn-quiet') !== null : null,
        summary: document.querySelector('.summary .text')?.textContent ?? null,
        dialog: document.querySelector('[role=dialog]') !== null,
        refused: document.querySelector('.job-refused')?.textContent ?? null,
        dropping: document.querySelector('.app.dropping') !== null,
      };
      const last = window.__screens[window.__screens.length - 1];
      if (!last || JSON.stringify(last) !== JSON.stringify(seen)) window.__screens.push(seen);
    };
    note();
    new MutationObserver(note).observe(document.getElementById('root'), { subtree: true, childList: true, characterData: true, attributes: true });`);
}
const screensSeen = (driver) => driver.executeScript('return window.__screens;');

const SCAN_LABELS = ['Indexing files…', 'Looking for duplicates…', 'Scoring sharpness and similarity…', 'Checking each duplicate group…'];

// Back to the home screen from the results.
async function home(driver) {
  await click(driver, await driver.findElement(By.css('main.results .summary .btn-ghost')));
  await find(driver, 'main.home');
}

test('the page process ends during a scan: the page that comes back shows the scan, then its results', { timeout: 600000 }, async (t) => {
  let { home: dir, running, driver } = await ownProgram(t, 'during-scan');
  const folder = makePhotoFolder(dir, 'review');

  await hold(driver);
  await chooseFolders(driver, [folder]);
  const before = await heldOnScreen(driver);
  const status = await jobStatus(driver);
  assert.equal(status.running.kind, 'scan');
  assert.deepEqual(status.running.folders, [folder]);

  endPageProcess(dir);
  driver = await running.connect();
  // The page that came back says what happened and that the scan goes on, and shows it with Stop.
  await find(driver, '.reload-notice .reload-job');
  assert.equal(await textOf(driver, '.reload-notice > span'), 'The window stopped unexpectedly and was reloaded.');
  assert.equal(await textOf(driver, '.reload-notice .reload-job'), 'Your scan kept running and is shown below.');
  assert.deepEqual(await heldOnScreen(driver), before);
  assert.equal(await textOf(driver, 'main.scanning .btn-quiet'), 'Stop');
  assert.equal((await jobStatus(driver)).running.job, status.running.job);

  await release(driver);
  await waitForResults(driver);
  const afterEnd = await shownResults(driver);
  // Once the scan is over, the notice no longer speaks of it.
  assert.equal(await count(driver, '.reload-notice .reload-job'), 0);

  // The same folder scanned again without an end in between: the same results.
  await home(driver);
  await scanFolders(driver, [folder]);
  assert.deepEqual(await shownResults(driver), afterEnd);
});

// A request the test sends beside the page's, whose answer it does not wait for: kept in
// `window.__sent[id]` when it comes.
async function sendWithoutWaiting(driver, message) {
  await driver.executeScript(
    `${ANSWER_HOOK}
     const message = JSON.parse(arguments[0]);
     message.id = window.__testRequestId();
     window.__sent ||= {};
     window.__testAnswers.set(message.id, (reply) => { window.__sent[message.id] = JSON.parse(reply); });
     window.webkit.messageHandlers.pelvor.postMessage(JSON.stringify(message));`,
    JSON.stringify(message),
  );
}

test('a scan asked for while another runs is refused, and the running one shown until its results', { timeout: 600000 }, async (t) => {
  const { home: dir, driver } = await ownProgram(t, 'second-scan');
  const running = makePhotoFolder(dir, 'review');
  const other = makePhotoFolder(dir, 'places');

  // A scan the page did not start (as one that outlived a page before it), held at its first step.
  await hold(driver);
  await sendWithoutWaiting(driver, { op: 'invoke', cmd: 'scan_folder', args: { paths: [running] } });
  await driver.wait(async () => ((await jobStatus(driver)).running?.phase ?? 0) > 0, LONG, 'the scan did not start');
  const { running: job } = await jobStatus(driver);
  assert.equal(await count(driver, 'main.home'), 1);

  // The user asks for another: it is refused, and the page shows the scan that runs, with its count.
  await recordRequests(driver);
  await chooseFolders(driver, [other]);
  await commandAnswered(driver, 'scan_folder');
  assert.deepEqual(
    (await recordedCommands(driver)).filter((c) => c.cmd === 'scan_folder').map((c) => c.reply),
    [{ error: 'busy' }],
  );
  const shown = await heldOnScreen(driver);
  assert.equal(shown.counter, `${job.done} / ${job.total}`);
  assert.equal(await textOf(driver, await find(driver, 'main.scanning .job-refused')), 'A scan is running: the folder was not added.');
  const status = await jobStatus(driver);
  assert.equal(status.running.job, job.job);
  assert.deepEqual(status.running.folders, [running]);

  // A folder dropped on the window meanwhile is refused as well, and the same scan goes on.
  await recordRequests(driver);
  await watchScreens(driver);
  assert.equal((await dropFolders(driver, [other, running])).status, 0);
  await driver.wait(
    async () => (await screensSeen(driver)).some((s) => s.refused === 'A scan is running: the folders were not added.' && !s.dropping),
    LONG,
    'the drop was not told',
  );
  assert.deepEqual(await recordedCommands(driver), []);
  assert.equal(await count(driver, 'main.scanning'), 1);
  assert.equal((await jobStatus(driver)).running.job, job.job);

  // Released, the one scan ends, and its results are shown: those of the folder it scanned.
  await release(driver);
  await waitForResults(driver);
  const ended = await jobStatus(driver);
  assert.equal(ended.running, null);
  assert.equal(ended.last.job, job.job);
  const results = await shownResults(driver);
  await home(driver);
  await scanFolders(driver, [running]);
  assert.deepEqual(await shownResults(driver), results);
});

// A findings-only project of the review folder, whose photos were moved meanwhile into another
// folder that the dialog's "Where are the photos?" names; opened from the home screen, up to its
// form with that folder taken: answers the review as the scan showed it and the dialog's Open.
async function projectToOpen(driver, dir) {
  const folder = makePhotoFolder(dir, 'review');
  await scanFolders(driver, [folder]);
  const project = await exportProject(driver, join(dir, 'trip'), 'project');
  const projectResults = await shownResults(driver);
  const moved = join(dir, 'moved');
  renameSync(folder, moved);
  await home(driver);
  const dialog = await openProjectFromHome(driver, project);
  await queueDialogAnswers(driver, [moved]);
  // The form shows once the file has been looked into.
  await click(driver, await find(driver, '[role=dialog] .project-field .btn-quiet'));
  await driver.wait(async () => (await textOf(driver, '[role=dialog] .project-field .mono')) === moved, LONG, 'the search folder was not taken');
  return { projectResults, open: await dialog.findElement(By.css('.modal-actions .btn-primary')) };
}

// The opening's result: one button left, its Close.
async function openingResult(driver) {
  await driver.wait(async () => (await count(driver, '[role=dialog] .modal-actions button')) === 1, LONG, 'the project was not opened');
  return driver.findElement(By.css('[role=dialog] .modal-actions .btn-primary'));
}

// That project opened, up to the dialog's result, before its Close.
async function openProjectWithSearchFolder(driver, dir) {
  const { projectResults, open } = await projectToOpen(driver, dir);
  await click(driver, open);
  return { projectResults, close: await openingResult(driver) };
}

test('a project opened with a search folder shows its progress from its dialog\'s close until its review', { timeout: 600000 }, async (t) => {
  const { home: dir, driver } = await ownProgram(t, 'project-progress');
  const { projectResults, close } = await openProjectWithSearchFolder(driver, dir);
  await watchScreens(driver);
  await click(driver, close);
  await waitForResults(driver);
  assert.deepEqual(await shownResults(driver), projectResults);

  // From the first screen without the dialog: the opening's progress (no Stop), then the review,
  // never the home screen.
  const seen = (await screensSeen(driver)).filter((s) => !s.dialog);
  assert.ok(seen.length > 0);
  assert.equal(seen[0].main, 'scanning', JSON.stringify(seen));
  assert.equal(seen[0].stop, false);
  assert.ok(['Opening the project…', ...SCAN_LABELS].includes(seen[0].label), JSON.stringify(seen));
  const firstResults = seen.findIndex((s) => s.main === 'results');
  assert.ok(firstResults > 0, JSON.stringify(seen));
  assert.ok(seen.slice(0, firstResults).every((s) => s.main === 'scanning' && s.stop === false), JSON.stringify(seen));
});

test('a scan asked for while a project opens is refused with its word; one started right after shows only its own progress and results', { timeout: 600000 }, async (t) => {
  const { home: dir, driver } = await ownProgram(t, 'scan-after-project');
  const folder = makePhotoFolder(dir, 'places');
  const OPENING = 'A project is being opened: the folder was not added.';
  const { projectResults, open } = await projectToOpen(driver, dir);

  // A folder dropped while the opening runs in its dialog (held at its start): refused, with a word
  // in the dialog; no scan is asked for.
  await hold(driver);
  await click(driver, open);
  await driver.wait(async () => (await jobStatus(driver)).running?.kind === 'project', LONG, 'the opening did not start');
  await recordRequests(driver);
  assert.equal((await dropFolders(driver, [folder])).status, 0);
  assert.equal(await textOf(driver, await find(driver, '[role=dialog] .job-refused')), OPENING);
  assert.deepEqual(await recordedCommands(driver), []);
  await release(driver);
  const close = await openingResult(driver);
  assert.equal(await count(driver, '.job-refused'), 0);

  // Dropped again while the regroup that first shows the project runs (held as it starts): refused,
  // with the word beside the opening's progress.
  await hold(driver);
  await click(driver, close);
  await driver.wait(async () => (await jobStatus(driver)).running?.kind === 'project', LONG, 'the first regroup did not start');
  await find(driver, 'main.scanning');
  await recordRequests(driver);
  assert.equal((await dropFolders(driver, [folder])).status, 0);
  assert.equal(await textOf(driver, await find(driver, 'main.scanning .job-refused')), OPENING);
  assert.deepEqual((await recordedCommands(driver)).filter((c) => c.cmd === 'scan_folder'), []);
  await release(driver);
  await waitForResults(driver);
  assert.deepEqual(await shownResults(driver), projectResults);

  // At once, that folder scanned, held at its first step.
  await hold(driver);
  await home(driver);
  await watchScreens(driver);
  await chooseFolders(driver, [folder]);
  const held = await heldOnScreen(driver);
  const { running: job } = await jobStatus(driver);
  assert.equal(job.kind, 'scan');
  assert.equal(held.counter, `${job.done} / ${job.total}`);

  await release(driver);
  await waitForResults(driver);
  await gone(driver, 'main.scanning');
  const own = await shownResults(driver);
  assert.notDeepEqual(own.summary, projectResults.summary);

  // What showed since the scan was asked for: the scan's own steps, each with Stop, then its own
  // results; never the opening's progress nor the project's review.
  const seen = (await screensSeen(driver)).filter((s) => !s.dialog);
  const started = seen.findIndex((s) => s.main === 'scanning');
  assert.ok(started >= 0, JSON.stringify(seen));
  const since = seen.slice(started);
  const scanning = since.slice(0, since.findIndex((s) => s.main !== 'scanning'));
  assert.ok(scanning.length > 0 && since.slice(scanning.length).every((s) => s.main === 'results'), JSON.stringify(since));
  for (const s of scanning) {
    assert.ok(SCAN_LABELS.includes(s.label), JSON.stringify(s));
    assert.equal(s.stop, true);
  }
  // Its first count was its own, the one it was held at.
  assert.equal(scanning.find((s) => s.counter !== null)?.counter, held.counter);
  assert.deepEqual(
    since.filter((s) => s.main === 'results').map((s) => s.summary),
    since.filter((s) => s.main === 'results').map(() => own.summary[0]),
  );
});

test('the page process ends during a project\'s first regroup: the page that comes back shows its progress, then its review, never the summary', { timeout: 600000 }, async (t) => {
  let { home: dir, running, driver } = await ownProgram(t, 'first-regroup');
  const { projectResults, close } = await openProjectWithSearchFolder(driver, dir);
  // The summary is read and closed: the opening goes on in the regroup that first shows its review.
  await hold(driver);
  await click(driver, close);
  await driver.wait(async () => (await jobStatus(driver)).running?.kind === 'project', LONG, 'the first regroup did not start');
  const { running: job } = await jobStatus(driver);

  endPageProcess(dir);
  driver = await running.connect();
  await find(driver, '.reload-notice .reload-job');
  assert.equal(await textOf(driver, '.reload-notice .reload-job'), 'Your project is still being opened.');
  await find(driver, 'main.scanning');
  await watchScreens(driver);
  assert.ok(['Opening the project…', ...SCAN_LABELS].includes(await textOf(driver, 'main.scanning .label')));
  assert.equal(await count(driver, 'main.scanning .btn-quiet'), 0);

  await release(driver);
  await waitForResults(driver);
  assert.deepEqual(await shownResults(driver), projectResults);
  assert.equal((await jobStatus(driver)).last.job, job.job);
  // The notice still says what happened, no longer that the opening runs.
  assert.equal(await count(driver, '.reload-notice'), 1);
  assert.equal(await count(driver, '.reload-notice .reload-job'), 0);
  // From the progress to the review, never the dialog of the summary closed before.
  const seen = await screensSeen(driver);
  assert.ok(seen.every((s) => !s.dialog && ['scanning', 'results'].includes(s.main)), JSON.stringify(seen));
});

test('the page process ends during a move: the page that comes back shows the move\'s toast, with its Undo', { timeout: 600000 }, async (t) => {
  let { home: dir, running, driver } = await ownProgram(t, 'during-move');
  await scanFolders(driver, [makePhotoFolder(dir, 'review')]);
  await openDuplicates(driver);
  const groups = await count(driver, '.group-card');

  // The page never takes in the move's answer: its process ends once the native side has answered.
  await driver.executeScript(`const handler = window.webkit.messageHandlers.pelvor;
    const send = handler.postMessage.bind(handler);
    handler.postMessage = (text) => {
      const message = JSON.parse(text);
      if (message.cmd === 'trash_photos') window.__move = message.id;
      return send(text);
    };
    const answer = window.__pelvorAnswer;
    window.__pelvorAnswer = (id, reply) => {
      if (id === window.__move) window.__moveAnswer = JSON.parse(reply);
      else answer(id, reply);
    };`);
  await trashGroupOf(driver, 'beach.jpg');
  await click(driver, await find(driver, '.modal-actions .btn-danger'));
  const answer = await driver.wait(() => driver.executeScript('return window.__moveAnswer ?? null;'), LONG, 'the move did not answer');
  assert.equal(answer.ok.count, 2);
  assert.equal(await count(driver, '.toast'), 0);

  endPageProcess(dir);
  driver = await running.connect();
  await waitForResults(driver);
  const toast = await find(driver, '.toast');
  assert.equal(await driver.executeScript(`return document.querySelector('.toast span').textContent;`), '2 photos moved to the trash');
  // The notice does not say Undo is gone: it is there.
  await screenshots(driver, 'reload-move-toast');
  assert.equal(await count(driver, '.reload-notice .reload-lost'), 0);
  await click(driver, await toast.findElement(By.css('.toast-undo')));
  await gone(driver, '.toast');
  await openDuplicates(driver);
  await driver.wait(async () => (await count(driver, '.group-card')) === groups, LONG, 'the photos did not come back');
  assert.equal(await count(driver, '.topbar .trash-link .count'), 0);
});
