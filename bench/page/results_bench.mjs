// The results of a large library in the whole page, in headless Chromium against a stand-in for
// the native side: from the answer of the scan's regroup to the results screen painted, and from
// a click on Duplicates to the tab painted, with the longest task the page runs afterwards.
// Baseline, timed in the same page: parsing the regroup answer's text, which the page does
// anyway before it can show anything.
//   node bench/page/results_bench.mjs [photos] [groups]
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const pageDir = resolve(here, '../../page');
const require = createRequire(join(pageDir, 'package.json'));
const { chromium } = require('playwright-core');
const { build } = await import(pathToFileURL(join(pageDir, 'node_modules/vite/dist/node/index.js')).href);
const { servePage } = await import(pathToFileURL(join(pageDir, 'tests/browser/harness.mjs')).href);

const photoCount = Number(process.argv[2] || 100000);
const groupCount = Number(process.argv[3] || 10000);
const rounds = 3;

const dist = mkdtempSync(join(tmpdir(), 'pelvor-bench-page-'));
await build({ configFile: join(pageDir, 'vite.config.ts'), root: pageDir, logLevel: 'warn', build: { outDir: dist } });
const { server, origin } = await servePage(dist);

// Installed before the page loads: a library of `photos` photos over five years, `groups` groups
// of two to five members, and a host that answers every command at once, the regroup with the
// answer's text parsed as the window's host parses it.
function installHost({ photos, groups }) {
  let seed = 7;
  const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  const list = [];
  for (let i = 0; i < photos; i += 1) {
    const id = String(i).padStart(6, '0');
    const bad = random() < 0.03;
    list.push({
      path: `/home/user/Pictures/${2020 + (i % 5)}/roll-${Math.floor(i / 500)}/IMG_${id}.JPG`,
      name: `IMG_${id}.JPG`,
      size: 1500000 + Math.floor(random() * 6000000),
      width: 4032,
      height: 3024,
      taken: 1580000000 + Math.floor(random() * 5 * 365 * 86400),
      blur: bad ? 0.3 : 2 + random(),
      preview: `/home/user/Pictures/${2020 + (i % 5)}/roll-${Math.floor(i / 500)}/IMG_${id}.JPG`,
      thumb: `/home/user/.cache/app.pelvor.desktop/previews/${(i * 2654435761).toString(16).padStart(64, '0')}.jpg`,
      measurements: { focus: 0.4, soft_share: 0.1, underexposed: 0.02, overexposed: 0.01 },
      bad_shot: bad ? { blur: 0.8 } : {},
      library: false,
      missing: false,
      lat: random() < 0.3 ? 48 + random() : null,
      lon: null,
      preview_dims: null,
      format: 'JPG',
      device: 'Camera X100',
      colour: random() < 0.8 ? { hue: random() * 360, coverage: random() } : null,
      kind: null,
    });
    if (list[i].lat !== null) list[i].lon = 2 + random();
  }
  const order = list.map((_, i) => i).sort(() => random() - 0.5);
  const groupList = [];
  let at = 0;
  for (let g = 0; g < groups && at < photos; g += 1) {
    const n = 2 + Math.floor(random() * 4);
    const indices = order.slice(at, at + n).sort((a, b) => a - b);
    at += n;
    const exact = random() < 0.4;
    groupList.push({
      indices,
      suggested: Math.floor(random() * indices.length),
      kind: exact ? 'exact' : 'similar',
      similarity: exact ? 100 : 80 + Math.floor(random() * 20),
      reason: ['sharp', 'pixels', 'recent', null][Math.floor(random() * 4)],
    });
  }
  const answer = { photos: list, groups: groupList, reclaimable_bytes: 123456789012, total_files: photos };
  const withPhotos = JSON.stringify(answer);
  const withoutPhotos = JSON.stringify({ ...answer, photos: [] });
  const days = new Map();
  for (const p of list) {
    const d = new Date(p.taken * 1000);
    const key = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    const day = days.get(key) ?? { key, count: 0, bytes: 0, covers: [] };
    day.count += 1;
    day.bytes += p.size;
    if (day.covers.length < 4) day.covers.push(p.thumb);
    days.set(key, day);
  }
  const dayList = [...days.values()].sort((a, b) => (a.key < b.key ? -1 : 1));
  const marks = (window.__bench = { longTasks: [], answered: [] });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) marks.longTasks.push([e.startTime, e.duration]);
  }).observe({ type: 'longtask', buffered: true });
  const answers = {
    default_photos_library_path: null,
    take_pending_project: null,
    scan_folder: photos,
    days: dayList,
    list_trash: [],
    cancel_scan: null,
  };
  window.__PELVOR_HOST__ = {
    async invoke(cmd, args) {
      if (cmd === 'regroup') {
        const text = args.withPhotos ? withPhotos : withoutPhotos;
        // Answered after a pause, as from another thread; the clock starts when the text is here.
        await new Promise((ok) => setTimeout(ok, 20));
        marks.answered.push(performance.now());
        return JSON.parse(text);
      }
      if (cmd in answers) return answers[cmd];
      throw `Command ${cmd} not found`;
    },
    listen: async () => () => {},
    assetUrl: (p) => '/asset/' + encodeURIComponent(p),
    openDialog: async () => ['/home/user/Pictures'],
    saveDialog: async () => null,
    openUrl: async () => {},
    onDragDrop: async () => () => {},
  };
  // The baseline: the answer's text parsed, as every regroup answer is.
  window.__baseline = () => {
    const t0 = performance.now();
    JSON.parse(withPhotos);
    return performance.now() - t0;
  };
}

// Sets `__bench.painted` to a promise of the time of the first frame painted after `css` appears.
const paintedAfter = (css) => {
  window.__bench.painted = new Promise((ok) => {
    const done = () => {
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => ok(performance.now());
        channel.port2.postMessage(0);
      });
    };
    if (document.querySelector(css)) return done();
    new MutationObserver((_, observer) => {
      if (!document.querySelector(css)) return;
      observer.disconnect();
      done();
    }).observe(document.body, { childList: true, subtree: true });
  });
};

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/lib/chromium/chromium-headless-shell',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--js-flags=--expose-gc'],
});
const figures = [];
try {
  for (let r = 0; r < rounds; r += 1) {
    const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
    const page = await context.newPage();
    await page.addInitScript(installHost, { photos: photoCount, groups: groupCount });
    await page.addInitScript(() => localStorage.setItem('pelvor-guide-seen', '1'));
    await page.goto(origin + '/index.html');
    await page.locator('.dropzone .btn-primary').waitFor();
    const baseline = await page.evaluate(() => {
      globalThis.gc?.();
      return window.__baseline();
    });

    await page.evaluate(paintedAfter, 'main.results');
    await page.locator('.dropzone .btn-primary').click();
    const resultsPainted = await page.evaluate(() => window.__bench.painted);
    // The delayed regroup follows 200 ms after the results show; then the page is left alone.
    await page.waitForFunction(() => window.__bench.answered.length >= 2);
    await page.waitForTimeout(1500);
    const first = await page.evaluate(() => window.__bench.answered[0]);

    await page.evaluate(paintedAfter, '.group-card');
    const clickAt = await page.evaluate(() => {
      window.__bench.longTasks.length = 0;
      const at = performance.now();
      [...document.querySelectorAll('.tab')].find((t) => t.textContent.startsWith('Duplicates')).click();
      return at;
    });
    const tabPainted = await page.evaluate(() => window.__bench.painted);
    await page.waitForTimeout(1500);
    const after = await page.evaluate(
      ([from]) => window.__bench.longTasks.filter(([start]) => start >= from).map(([, d]) => d),
      [tabPainted],
    );
    const cards = await page.locator('.group-card').count();
    figures.push({
      baseline,
      results: resultsPainted - first,
      tab: tabPainted - clickAt,
      longestAfterTab: Math.max(0, ...after),
      cards,
    });
    await context.close();
  }
} finally {
  await browser.close();
  server.close();
  rmSync(dist, { recursive: true, force: true });
}

const median = (key) => figures.map((f) => f[key]).sort((a, b) => a - b)[figures.length >> 1];
const ms = (x) => `${x.toFixed(0).padStart(5)} ms`;
console.log(`page results, ${photoCount} photos in ${groupCount} groups (median of ${rounds}):`);
console.log(`  regroup answer to results painted   ${ms(median('results'))}   (goal: under 1000 ms)`);
console.log(`  click on Duplicates to tab painted  ${ms(median('tab'))}   (goal: under 1000 ms)`);
console.log(`  longest task after the tab painted  ${ms(median('longestAfterTab'))}   (goal: under 200 ms)`);
console.log(`  baseline: parse the answer          ${ms(median('baseline'))}`);
console.log(`  results / parse ${(median('results') / median('baseline')).toFixed(2)}, tab / parse ${(median('tab') / median('baseline')).toFixed(2)}`);
console.log(`  group cards drawn at first paint: ${figures[0].cards}`);
