// The Gallery of a large library in headless Chromium against a fake host: 100,000 photos over
// 2,000 days. Measures, from the moment the regroup answer arrives (its parse included), the time
// until the day view is painted, and from a click on the colour toggle the time until the colour
// view is painted.
// Each figure is also given as ratios to two baselines measured in the same page: as many day
// cards built with plain DOM calls and painted (what drawing every card would cost), and the parse
// of the regroup answer's text.
//   node bench/page/gallery_bench.mjs          (builds the page into a temporary folder first)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const pageDir = resolve(here, '../../page');
const runs = Number(process.env.RUNS || 5);
const PHOTOS = 100000;
const DAYS = 2000;

// Runs in the page before it loads: a deterministic library and a host that answers a scan of it.
// The regroup answer is kept as JSON text and parsed on each call, as the window's host does.
function installBenchHost({ photos: n, days: nDays }) {
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const pad = (v) => String(v).padStart(2, '0');
  const dayKeys = [];
  const first = Date.UTC(2019, 0, 1) / 1000;
  for (let d = 0; d < nDays; d++) {
    const t = new Date((first + d * 86400 + 43200) * 1000);
    dayKeys.push(`${t.getFullYear()}-${pad(t.getMonth() + 1)}-${pad(t.getDate())}`);
  }
  const photos = [];
  const days = [];
  const perDay = n / nDays;
  for (let d = 0; d < nDays; d++) {
    const entry = { key: dayKeys[d], count: 0, bytes: 0, covers: [] };
    for (let i = 0; i < perDay; i++) {
      const k = photos.length;
      const size = 1500000 + Math.floor(rand() * 3000000);
      const path = `/home/user/Pictures/${dayKeys[d]}/IMG_${String(k).padStart(6, '0')}.jpg`;
      const thumbPath = `/bench/thumbs/${k}.jpg`;
      photos.push({
        path,
        name: path.slice(path.lastIndexOf('/') + 1),
        size,
        width: 4032,
        height: 3024,
        taken: first + d * 86400 + 36000 + i * 60,
        blur: 80 + rand() * 400,
        preview: path,
        thumb: thumbPath,
        measurements: {},
        bad_shot: {},
        library: false,
        missing: false,
        lat: null,
        lon: null,
        preview_dims: null,
        format: 'JPG',
        device: 'Bench Camera',
        colour: rand() < 0.1 ? null : { hue: rand() * 360, coverage: rand() },
        kind: null,
      });
      entry.count += 1;
      entry.bytes += size;
      if (entry.covers.length < 4) entry.covers.push(thumbPath);
    }
    days.push(entry);
  }
  const regroupText = JSON.stringify({ photos, groups: [], reclaimable_bytes: 0, total_files: photos.length });
  const groupsText = JSON.stringify({ photos: [], groups: [], reclaimable_bytes: 0, total_files: photos.length });
  photos.length = 0;

  window.__bench = {
    regroupAnswered: 0,
    parse: () => {
      const start = performance.now();
      JSON.parse(regroupText);
      return performance.now() - start;
    },
  };
  localStorage.setItem('pelvor-guide-seen', '1');
  const answers = {
    default_photos_library_path: () => null,
    take_pending_project: () => null,
    scan_folder: () => n,
    days: () => days,
    list_trash: () => [],
    offline_set: () => ({ count: 0, bytes: 0 }),
    regroup: (args) => {
      if (!args.withPhotos) return JSON.parse(groupsText);
      window.__bench.regroupAnswered = performance.now();
      return JSON.parse(regroupText);
    },
  };
  window.__PELVOR_HOST__ = {
    async invoke(cmd, args) {
      const a = answers[cmd];
      if (!a) throw `Command ${cmd} not found`;
      return a(args);
    },
    async listen() {
      return () => {};
    },
    assetUrl: (path) => '/asset/' + encodeURIComponent(path),
    openDialog: async () => ['/home/user/Pictures'],
    saveDialog: async () => null,
    openUrl: async () => {},
    onDragDrop: async () => () => {},
  };
}

// Starts watching, in the page, for `selector` to match at least each of `counts` elements; the
// moment the frame that first shows each count has been drawn is kept in `window.__painted`.
async function watchPaints(page, selector, counts) {
  await page.evaluate(
    ([selector, counts]) => {
      window.__painted = {};
      const check = () => {
        const n = document.querySelectorAll(selector).length;
        for (const c of counts) {
          if (n < c || c in window.__painted) continue;
          window.__painted[c] = null;
          requestAnimationFrame(() => setTimeout(() => (window.__painted[c] = performance.now()), 0));
        }
        if (counts.every((c) => c in window.__painted)) watch.disconnect();
      };
      const watch = new MutationObserver(check);
      watch.observe(document.body, { childList: true, subtree: true });
      check();
    },
    [selector, counts],
  );
}

async function paintedAt(page, count) {
  await page.waitForFunction((c) => typeof window.__painted?.[c] === 'number', count, { timeout: 0, polling: 50 });
  return page.evaluate((c) => window.__painted[c], count);
}

// The floor: as many day cards as plain elements, appended at once and painted.
async function baseline(page, cards) {
  return page.evaluate(
    (cards) =>
      new Promise((done) => {
        const start = performance.now();
        const list = document.createElement('ul');
        for (let i = 0; i < cards; i++) {
          const li = document.createElement('li');
          const button = document.createElement('button');
          const covers = document.createElement('div');
          for (let c = 0; c < 4; c++) {
            const img = document.createElement('img');
            img.loading = 'lazy';
            img.decoding = 'async';
            img.alt = '';
            img.src = `/asset/base-${i}-${c}.jpg`;
            covers.append(img);
          }
          const label = document.createElement('span');
          label.textContent = new Date(2019, 0, 1 + i).toDateString();
          const facts = document.createElement('span');
          facts.textContent = `50 photos · ${i} MB`;
          button.append(covers, label, facts);
          li.append(button);
          list.append(li);
        }
        document.body.append(list);
        requestAnimationFrame(() =>
          setTimeout(() => {
            const ms = performance.now() - start;
            list.remove();
            done(ms);
          }, 0),
        );
      }),
    cards,
  );
}

function median(list) {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function main() {
  const dist = mkdtempSync(join(tmpdir(), 'pelvor-gallery-bench-'));
  try {
    const { build } = await import(pathToFileURL(join(pageDir, 'node_modules/vite/dist/node/index.js')).href);
    await build({ root: pageDir, configFile: join(pageDir, 'vite.config.ts'), logLevel: 'warn', build: { outDir: dist, emptyOutDir: true } });
    process.env.PELVOR_PAGE_DIST = dist;
    const { servePage, launchChromium } = await import(pathToFileURL(join(pageDir, 'tests/browser/harness.mjs')).href);
    await measure(await servePage(), await launchChromium());
  } finally {
    rmSync(dist, { recursive: true, force: true });
  }
}

async function measure({ server, origin }, browser) {
  const dayView = [];
  const colourView = [];
  const floor = [];
  const parse = [];
  try {
    for (let r = 0; r < runs; r++) {
      const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.addInitScript(installBenchHost, { photos: PHOTOS, days: DAYS });
      // The library is made in the page before it loads, which takes a while on a busy machine.
      await page.goto(origin + '/index.html', { timeout: 0 });
      await watchPaints(page, '.day-list > li', [1]);
      await page.locator('main.home .dropzone .btn-primary').click();
      const answered = () => page.evaluate(() => window.__bench.regroupAnswered);
      dayView.push((await paintedAt(page, 1)) - (await answered()));
      // Let the delayed regroup of the results screen pass before the switch is timed.
      await page.waitForTimeout(600);
      await watchPaints(page, '.day-list > li.day-colour', [1]);
      const clicked = await page.evaluate(() => {
        const at = performance.now();
        document.querySelector('.days-bar .btn-tint').click();
        return at;
      });
      colourView.push((await paintedAt(page, 1)) - clicked);
      floor.push(await baseline(page, DAYS));
      parse.push(await page.evaluate(() => window.__bench.parse()));
      if (errors.length) throw new Error(`page errors: ${errors.join('; ')}`);
      await page.close();
    }
  } finally {
    await browser.close();
    server.close();
  }
  const show = (name, list) =>
    console.log(
      `${name.padEnd(40)} median ${median(list).toFixed(0).padStart(5)} ms   ` +
        `/ DOM cards ${(median(list) / median(floor)).toFixed(2)}   / parse ${(median(list) / median(parse)).toFixed(2)}` +
        `   (runs ${list.map((v) => v.toFixed(0)).join(', ')})`,
    );
  console.log(`Gallery of ${PHOTOS} photos over ${DAYS} days, ${runs} runs, window 1100x760 (goal: under 500 ms each)`);
  show('regroup answer -> day view painted', dayView);
  show('colour toggle -> colour view painted', colourView);
  show('baseline: plain DOM day cards painted', floor);
  show('baseline: parse of the regroup answer', parse);
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
