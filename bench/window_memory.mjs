// The page's memory while a long Duplicates tab is scrolled in the real window: one pass of steps
// of 200 px, then three of 1,000 px (300 steps each, by default), each going on down the list where
// the last stopped (and back up from its end). After each pass, the web process's high-water mark
// (VmHWM) and, once it has rested, its size (VmRSS, and how much of it is anonymous memory and
// how much shared), with the frame times of the pass: from a step's scroll until the page has done
// its part of the frame that draws it, as the page's own clock tells. The library and its scan
// state are those of library_bench (scripts/bench-library makes both). The frame goals are for 2
// cores (taskset -c 0,1 before xvfb-run); say the machine's load beside any figure.
//   PELVOR_BIN=<build>/bin/pelvor xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
//     node bench/window_memory.mjs STATE LIBRARY [STEPS] [REST_SECONDS]
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';

import {
  By,
  LONG,
  closeProgram,
  imagesSettled,
  openTab,
  pageProcesses,
  startDriver,
  stopDriver,
  until,
} from '../tests/e2e/program.mjs';
import { openLibraryResults } from './window_library.mjs';

const [state, library, stepsArg = '300', restArg = '15'] = process.argv.slice(2);
if (!state || !library) {
  console.error('usage: node bench/window_memory.mjs STATE LIBRARY [STEPS] [REST_SECONDS]');
  process.exit(2);
}
const steps = Number(stepsArg);
const restMs = Number(restArg) * 1000;

// Scrolls `arguments[0]` px at a time, `arguments[1]` times, each step once the frame of the last
// one is done; answers each step's milliseconds from its scroll until the page has done its part
// of the frame that shows it (a message posted from the frame's callback runs after the frame's
// layout and painting). At an end of the list the steps turn back.
const scrollSteps = `const [step, count, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
  const times = [];
  const channel = new MessageChannel();
  let start = 0;
  const next = () => {
    const end = document.scrollingElement.scrollHeight - innerHeight;
    let y = scrollY + window.__benchDirection * step;
    if (y > end || y < 0) {
      window.__benchDirection = -window.__benchDirection;
      y = scrollY + window.__benchDirection * step;
    }
    start = performance.now();
    window.scrollTo(0, y);
    requestAnimationFrame(() => channel.port2.postMessage(0));
  };
  channel.port1.onmessage = () => {
    times.push(performance.now() - start);
    if (times.length < count) next();
    else {
      channel.port1.close();
      done(times);
    }
  };
  window.__benchDirection ??= 1;
  next();`;

const mib = (kb) => kb / 1024;
// The fields of /proc/PID/status or smaps_rollup that `names` lists, in kB.
const procFields = (file, names) => {
  const out = {};
  for (const line of readFileSync(file, 'latin1').split('\n')) {
    const [key, value] = line.split(':');
    if (names.includes(key)) out[key] = Number.parseInt(value, 10);
  }
  return out;
};
const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const load = () => `load ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`;

// The page is painted through GL, as on a desktop (here Mesa's software GL, whose textures count in
// the web process's own memory); PELVOR_BENCH_CPU=1 paints on the processor, as the window tests do.
const gpu = process.env.PELVOR_BENCH_CPU !== '1';
const driverInfo = await startDriver(state, 'window-memory.log', [], gpu ? { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '0' } : {});
let driver;
try {
  driver = await openLibraryResults(driverInfo, library);
  const [pid] = pageProcesses(state);
  if (pid === undefined) throw new Error('no web process of the program');
  const status = () => procFields(`/proc/${pid}/status`, ['VmHWM', 'VmRSS']);
  const rollup = () => procFields(`/proc/${pid}/smaps_rollup`, ['Anonymous', 'Rss', 'Shared_Clean', 'Shared_Dirty']);
  // The highest size seen during a pass, looked at every 100 ms beside the high-water mark.
  let peak = 0;
  const watch = setInterval(() => {
    peak = Math.max(peak, status().VmRSS);
  }, 100);

  await openTab(driver, 'Duplicates');
  await driver.wait(until.elementLocated(By.css('.group-card')), LONG);
  await imagesSettled(driver);
  const [width, height, listHeight, groups] = await driver.executeScript(
    'return [innerWidth, innerHeight, document.scrollingElement.scrollHeight, document.querySelectorAll(".tabs .tab .count")[1]?.textContent];',
  );
  console.log(`  window ${width} × ${height}; the list is ${listHeight} px high (${groups} groups); ${steps} steps a pass, ${restMs / 1000} s of rest; painted ${gpu ? 'through GL' : 'on the processor'}`);

  // The size once the page has rested `restMs`, with what the page holds at that moment.
  let rested = 0;
  const rest = async () => {
    await new Promise((ok) => setTimeout(ok, restMs));
    const s = status();
    const r = rollup();
    rested = Math.max(rested, s.VmRSS);
    const [images, cards] = await driver.executeScript(
      'return [document.images.length, document.querySelectorAll(".group-card").length];',
    );
    return `rest ${mib(s.VmRSS).toFixed(0)} MiB (anonymous ${mib(r.Anonymous).toFixed(0)}, shared ${mib(r.Shared_Clean + r.Shared_Dirty).toFixed(0)}); ` +
      `high-water ${mib(s.VmHWM).toFixed(0)} MiB; ${cards} cards, ${images} images drawn`;
  };
  console.log(`  Duplicates shown: ${await rest()}; ${load()}`);
  // Each pass's step, and the goal for its frames' median on 2 cores.
  const passes = [
    [200, 31],
    [1000, 45],
    [1000, 45],
    [1000, 45],
  ];
  for (const [k, [step, goal]] of passes.entries()) {
    peak = 0;
    const times = await driver.executeAsyncScript(scrollSteps, step, steps);
    if (!Array.isArray(times)) throw new Error(String(times));
    const during = `peak ${mib(peak).toFixed(0)} MiB; ${load()}`;
    const frames = `frames p50 ${quantile(times, 0.5).toFixed(1)} ms (goal on 2 cores <= ${goal}), p90 ${quantile(times, 0.9).toFixed(1)} ms`;
    console.log(`  pass ${k + 1}, ${steps} × ${step} px: ${frames}; ${during}; ${await rest()}`);
  }
  clearInterval(watch);
  console.log(
    `  high-water ${mib(status().VmHWM).toFixed(0)} MiB (goal <= 800), largest at rest ${mib(rested).toFixed(0)} MiB (goal <= 600)`,
  );
} finally {
  if (driver) await closeProgram(driver);
  stopDriver(driverInfo);
}
