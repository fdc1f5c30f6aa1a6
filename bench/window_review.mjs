// The review in the real window over a large library: from a click to the redrawn result, as the
// page paints it. A move to the trash ("Move" in the first group's confirmation) until the toast
// shows over the new results; Undo until the results are those before the move again; a tick on
// the Gallery's first day, and the tick taken back, until the tab counts change. Each the median
// of RUNS. The library and its scan state are those of library_bench (run it first); every move is
// undone before the run ends, so the library is as it was.
//   PELVOR_BIN=<build>/bin/pelvor xvfb-run -a dbus-run-session node bench/window_review.mjs STATE LIBRARY [RUNS]
import { By, LONG, closeProgram, startDriver, stopDriver, until } from '../tests/e2e/program.mjs';
import { openLibraryResults } from './window_library.mjs';

const [state, library, runs = '5'] = process.argv.slice(2);
if (!state || !library) {
  console.error('usage: node bench/window_review.mjs STATE LIBRARY [RUNS]');
  process.exit(2);
}

// Clicks the element `arguments[0]` names and waits, frame by frame, until the results change
// ('counts') or change with the toast shown ('toast'), as `arguments[1]` says (the page's security
// policy allows no code built from text, so the condition is a word); answers the milliseconds
// until the frame after that one, when the result is on the screen. The results are the tab
// counts, the summary and the first group card drawn: a move may leave the counts as they were
// (the photos left regroup into as many groups), but never the card it was asked from.
const clickUntil = `const [css, until, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
  const counts = () =>
    [...document.querySelectorAll('.tabs .tab .count, .summary .text, [data-group]:first-of-type')].map((c) => c.textContent).join(' | ');
  const before = counts();
  // When the native side's last answer came: the share of the time after it is the page's own.
  if (!window.__benchAnswers) {
    window.__benchAnswers = true;
    const answer = window.__pelvorAnswer;
    window.__pelvorAnswer = (...args) => {
      window.__benchAnswered = performance.now();
      return answer(...args);
    };
  }
  const start = performance.now();
  const target = document.querySelector(css);
  if (target === null) return done(\`nothing to click: \${css}\`);
  target.click();
  const frame = () => requestAnimationFrame(() => {
    // A result that never comes ends the run with what the window shows instead of a hang.
    if (performance.now() - start > 60000) return done(\`no change in a minute after \${css}: counts \${counts()}\`);
    const changed = counts() !== before;
    if (!(until === 'toast' ? changed && document.querySelector('.toast') !== null : changed)) return frame();
    requestAnimationFrame(() => {
      const end = performance.now();
      done([end - start, end - Math.max(start, window.__benchAnswered ?? start)]);
    });
  });
  frame();`;

// Each click answers its milliseconds and those after the last answer, or a text saying what went
// wrong.
const checked = (value) => {
  if (!Array.isArray(value)) throw new Error(String(value));
  return value;
};
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const driverInfo = await startDriver(state, 'window-review.log');
let driver;
let undoPending = false;
// Stopped between a move and its undo (Ctrl+C, a time limit), the run still puts the photos back.
for (const signal of ['SIGINT', 'SIGTERM'])
  process.once(signal, async () => {
    if (driver && undoPending) await driver.executeScript("document.querySelector('.toast-undo')?.click()").catch(() => {});
    await new Promise((ok) => setTimeout(ok, 2000));
    stopDriver(driverInfo);
    process.exit(130);
  });
try {
  driver = await openLibraryResults(driverInfo, library);
  const tab = async (name) => {
    await driver.findElement(By.xpath(`//button[contains(@class,'tab')][contains(., '${name}')]`)).click();
  };
  const moves = [], undos = [], ticks = [];
  await tab('Duplicates');
  for (let k = 0; k < Number(runs); k += 1) {
    await driver.wait(until.elementLocated(By.css('[data-group] .group-foot .btn-danger')), LONG).click();
    await driver.wait(until.elementLocated(By.css('.modal-actions .btn-danger')), LONG);
    moves.push(checked(await driver.executeAsyncScript(clickUntil, '.modal-actions .btn-danger', 'toast')));
    undoPending = true;
    await driver.wait(until.elementLocated(By.css('.toast-undo')), LONG);
    undos.push(checked(await driver.executeAsyncScript(clickUntil, '.toast-undo', 'counts')));
    undoPending = false;
  }
  await tab('Gallery');
  await driver.wait(until.elementLocated(By.css('.day-list > li .day-check')), LONG);
  for (let k = 0; k < Number(runs); k += 1) {
    ticks.push(checked(await driver.executeAsyncScript(clickUntil, '.day-list > li .day-check', 'counts')));
    ticks.push(checked(await driver.executeAsyncScript(clickUntil, '.day-list > li .day-check', 'counts')));
  }
  const show = (what, values) => {
    const total = values.map(([all]) => all);
    const page = median(values.map(([, after]) => after));
    console.log(
      `  window: ${what}: median ${median(total).toFixed(0)} ms (${total.map((v) => v.toFixed(0)).join(', ')}); after the last answer ${page.toFixed(0)} ms`,
    );
  };
  show('"Move" to the toast over the new results', moves);
  show('Undo to the results before the move', undos);
  show('a day ticked or unticked to the new results', ticks);
} finally {
  if (driver && undoPending) await driver.executeScript("document.querySelector('.toast-undo')?.click()").catch(() => {});
  if (driver) await closeProgram(driver);
  stopDriver(driverInfo);
}
