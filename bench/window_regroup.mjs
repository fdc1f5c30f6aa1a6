// A regroup answer with its photos through the real window: the time from the page's request to
// the answer in the page, and the page's JSON.parse of it when it came as the reply's text. A
// large answer is handed to the page already read, beside the reply (the program's page
// extension): its time to the page then includes the reading, and the parse is nothing. The
// library and its scan state are those of library_bench (run it first); scripts/bench-library
// runs both.
//   PELVOR_BIN=<build>/bin/pelvor xvfb-run -a dbus-run-session node bench/window_regroup.mjs STATE LIBRARY [RUNS]
import { closeProgram, openProgram, startDriver, stopDriver } from '../tests/e2e/program.mjs';

const [state, library, runs = '3'] = process.argv.slice(2);
if (!state || !library) {
  console.error('usage: window_regroup.mjs STATE LIBRARY [RUNS]');
  process.exit(2);
}

// Runs one command from the page and keeps its answer there; answers the figures only.
const timed = `const [message, done] = [arguments[0], arguments[arguments.length - 1]];
  const deliver = window.__pelvorDeliver;
  let handed = null;
  window.__pelvorDeliver = (token, value) => { handed = value; };
  const start = performance.now();
  window.webkit.messageHandlers.pelvor.postMessage(message).then((text) => {
    const replied = performance.now();
    window.__pelvorDeliver = deliver;
    const answer = handed ?? JSON.parse(text);
    const parsed = performance.now();
    done({ reply: replied - start, parse: parsed - replied, handed: handed !== null,
      photos: answer.ok?.photos?.length ?? 0, mb: text.length / 1e6, error: answer.error ?? null });
  }, (e) => done({ error: String(e) }));`;

const invoke = (cmd, args) => JSON.stringify({ op: 'invoke', cmd, args });

// The driver gives the program `state` as its home, with data, cache and config folders under it:
// the folders library_bench's harness processes used.
const driverInfo = await startDriver(state, 'window-bench.log');
let driver;
try {
  driver = await openProgram(driverInfo);
  await driver.manage().setTimeouts({ script: 600000 });
  const scan = await driver.executeAsyncScript(timed, invoke('scan_folder', { paths: [library] }));
  if (scan.error) throw new Error(`scan: ${scan.error}`);
  console.log(`  window: scan ${scan.reply.toFixed(0)} ms`);
  for (const withPhotos of [false, true]) {
    const figures = [];
    for (let k = 0; k < Number(runs); k += 1) {
      const r = await driver.executeAsyncScript(timed, invoke('regroup', { threshold: 28, withPhotos }));
      if (r.error) throw new Error(`regroup: ${r.error}`);
      figures.push(r);
    }
    const median = (key) => figures.map((f) => f[key]).sort((a, b) => a - b)[Math.floor(figures.length / 2)];
    const how = figures[0].handed
      ? `handed over read, ${figures[0].photos} photos`
      : `${figures[0].mb.toFixed(1)} MB of text, ${figures[0].photos} photos`;
    console.log(
      `  window: regroup withPhotos ${withPhotos}: answer in the page ${median('reply').toFixed(0)} ms, ` +
        `JSON.parse ${median('parse').toFixed(0)} ms (${how}; median of ${figures.length})`,
    );
  }
} finally {
  if (driver) await closeProgram(driver);
  stopDriver(driverInfo);
}
