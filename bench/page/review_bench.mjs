// A review step in a large library, in the whole page, in headless Chromium against a stand-in for
// the native side that answers at once: "Move" in a group's trash confirmation until the toast
// shows over the redrawn results, Undo until the results are back, and a tick on the Gallery's
// first day until the counts change. Each is timed from the click to the frame after the one that
// shows the result, with the share of it that follows the last answer; and, for a step that only
// hides or shows a layer, the time from Undo's click to the `undo_trash` request.
// Baseline, timed in the same page: parsing the text of the answer that carries every photo,
// which the page does once anyway.
//   node bench/page/review_bench.mjs [photos] [groups] [runs]
//   PROFILE=1 node bench/page/review_bench.mjs ...   (an unminified build; prints where the time goes)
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
const groupCount = Number(process.argv[3] || 21000);
const runs = Number(process.argv[4] || 5);
const profile = process.env.PROFILE === '1';

const dist = mkdtempSync(join(tmpdir(), 'pelvor-bench-page-'));
await build({
  configFile: join(pageDir, 'vite.config.ts'),
  root: pageDir,
  logLevel: 'warn',
  build: { outDir: dist, minify: !profile },
});
const { server, origin } = await servePage(dist);

// Installed before the page loads: `photos` photos over five years, `groups` groups of two to
// four members, and a host that keeps them as the native side does: a move takes photos out, an
// undo brings the last batch back, an answer asked with a kept list's number names its photos by
// place in that list. Every answer goes through its JSON text, as the window's host sends it.
function installHost({ photos, groups }) {
  let seed = 7;
  const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  const pad = (v) => String(v).padStart(2, '0');
  const dayOf = (t) => {
    const d = new Date(t * 1000);
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  };
  const all = [];
  for (let i = 0; i < photos; i += 1) {
    const id = String(i).padStart(6, '0');
    const bad = random() < 0.03;
    const folder = `/home/user/Pictures/folder${i % 100}`;
    all.push({
      path: `${folder}/IMG_${id}.jpg`,
      name: `IMG_${id}.jpg`,
      size: 20000 + Math.floor(random() * 20000),
      width: 480,
      height: 360,
      taken: 1580000000 + Math.floor(random() * 5 * 365 * 86400),
      blur: bad ? 0.3 : 2 + random(),
      preview: `${folder}/IMG_${id}.jpg`,
      thumb: `/home/user/.cache/app.pelvor.desktop/previews/${(i * 2654435761).toString(16).padStart(64, '0')}.jpg`,
      measurements: { focus: 0.4, soft_share: 0.1, underexposed: 0.02, overexposed: 0.01 },
      bad_shot: bad ? { blur: 0.8 } : {},
      library: false,
      missing: false,
      lat: null,
      lon: null,
      preview_dims: null,
      format: 'JPG',
      device: null,
      colour: random() < 0.6 ? { hue: Math.floor(random() * 360), coverage: random() } : null,
      kind: null,
    });
  }
  const order = all.map((_, i) => i).sort(() => random() - 0.5);
  const groupList = [];
  for (let g = 0, at = 0; g < groups && at < photos; g += 1) {
    const n = 2 + Math.floor(random() * 3);
    const members = order.slice(at, at + n).sort((a, b) => a - b);
    at += n;
    const exact = random() < 0.5;
    groupList.push({
      members,
      suggested: Math.floor(random() * members.length),
      kind: exact ? 'exact' : 'similar',
      similarity: exact ? 100 : 80 + Math.floor(random() * 20),
      reason: ['sharp', 'pixels', 'recent', null][Math.floor(random() * 4)],
    });
  }
  const byPath = new Map(all.map((p, i) => [p.path, i]));
  const gone = new Set();
  const batches = [];
  let kept = null;

  // The answer for the photos present within `days` (all when null), as the native side lists it.
  const answerFor = (days, withPhotos, listId) => {
    const wanted = days ? new Set(days) : null;
    const present = [];
    for (let i = 0; i < all.length; i += 1) {
      if (!gone.has(i) && (!wanted || wanted.has(dayOf(all[i].taken)))) present.push(i);
    }
    const place = new Map(present.map((i, k) => [i, k]));
    const answerGroups = [];
    let bytes = 0;
    for (const g of groupList) {
      const members = g.members.filter((i) => place.has(i));
      if (members.length < 2) continue;
      const suggested = Math.min(g.suggested, members.length - 1);
      for (let k = 0; k < members.length; k += 1) if (k !== suggested) bytes += all[members[k]].size;
      answerGroups.push({ indices: members.map((i) => place.get(i)), suggested, kind: g.kind, similarity: g.similarity, reason: g.reason });
    }
    const answer = { photos: [], groups: answerGroups, reclaimable_bytes: bytes, total_files: present.length };
    if (withPhotos) {
      answer.photos = present.map((i) => all[i]);
      if (listId !== undefined) kept = { id: listId, of: present };
    } else if (listId !== undefined && kept?.id === listId) {
      const inKept = new Map(kept.of.map((i, k) => [i, k]));
      const places = [];
      for (const i of present) {
        const k = inKept.get(i);
        if (places.length > 0 && places[places.length - 2] + places[places.length - 1] === k) places[places.length - 1] += 1;
        else places.push(k, 1);
      }
      answer.places = places;
      answer.blur_verdicts = present.flatMap((i, k) => (all[i].bad_shot.blur === undefined ? [] : [[k, all[i].bad_shot.blur]]));
    }
    return answer;
  };

  const dayList = () => {
    const days = new Map();
    for (let i = 0; i < all.length; i += 1) {
      if (gone.has(i)) continue;
      const key = dayOf(all[i].taken);
      const day = days.get(key) ?? { key, count: 0, bytes: 0, covers: [] };
      day.count += 1;
      day.bytes += all[i].size;
      if (day.covers.length < 4) day.covers.push(all[i].thumb);
      days.set(key, day);
    }
    return [...days.values()].sort((a, b) => (a.key < b.key ? -1 : 1));
  };

  const marks = (window.__bench = { answered: 0, asked: [] });
  const through = (value) => JSON.parse(JSON.stringify(value));
  const answers = {
    default_photos_library_path: () => null,
    take_pending_project: () => null,
    scan_folder: () => photos,
    days: () => dayList(),
    cancel_scan: () => null,
    offline_set: () => ({ count: 0, bytes: 0 }),
    regroup: (args) => answerFor(args.days, args.withPhotos, args.listId),
    trash_photos: ({ paths }) => {
      const moved = paths.map((p) => byPath.get(p)).filter((i) => i !== undefined && !gone.has(i));
      for (const i of moved) gone.add(i);
      const batch_id = String(Date.now() + batches.length);
      batches.push({ batch_id, moved });
      return { batch_id, count: moved.length, refused: [] };
    },
    undo_trash: ({ batchId }) => {
      const at = batches.findIndex((b) => b.batch_id === batchId);
      if (at < 0) return 0;
      const [b] = batches.splice(at, 1);
      for (const i of b.moved) gone.delete(i);
      return b.moved.length;
    },
    list_trash: () =>
      batches.map((b) => ({
        batch_id: b.batch_id,
        when: Number(b.batch_id),
        bytes: b.moved.reduce((n, i) => n + all[i].size, 0),
        photos: b.moved.map((i) => ({ stored_path: `/trash/${b.batch_id}/${all[i].name}`, preview: all[i].thumb, original: all[i].path, name: all[i].name, size: all[i].size })),
      })),
  };
  window.__PELVOR_HOST__ = {
    async invoke(cmd, args = {}) {
      marks.asked.push([cmd, performance.now()]);
      if (!(cmd in answers)) throw `Command ${cmd} not found`;
      const value = answers[cmd](args);
      // Answered after a pause, as from another thread.
      await new Promise((ok) => setTimeout(ok, 5));
      const parsed = through(value);
      marks.answered = performance.now();
      return parsed;
    },
    listen: async () => () => {},
    assetUrl: (p) => '/asset/' + encodeURIComponent(p),
    openDialog: async () => ['/home/user/Pictures'],
    saveDialog: async () => null,
    chooseApp: async () => null,
    openUrl: async () => {},
    onDragDrop: async () => () => {},
  };
  const full = JSON.stringify(answerFor(null, true));
  window.__baseline = () => {
    const t0 = performance.now();
    JSON.parse(full);
    return performance.now() - t0;
  };
}

// Clicks `css` and waits frame by frame until the tab counts change (and, for 'toast', the toast
// shows); answers the time until the frame after that one, the share of it after the last answer,
// and the time until the first request the click led to.
async function clickUntil([css, until]) {
  const counts = () => [...document.querySelectorAll('.tabs .tab .count')].map((c) => c.textContent).join(' ');
  const before = counts();
  const asked = window.__bench.asked.length;
  const start = performance.now();
  document.querySelector(css).click();
  const end = await new Promise((ok) => {
    const frame = () =>
      requestAnimationFrame(() => {
        const changed = counts() !== before;
        if (!(until === 'toast' ? changed && document.querySelector('.toast') !== null : changed)) return frame();
        requestAnimationFrame(() => ok(performance.now()));
      });
    frame();
  });
  const first = window.__bench.asked[asked];
  return { total: end - start, afterAnswer: end - window.__bench.answered, toFirstRequest: first ? first[1] - start : NaN };
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/lib/chromium/chromium-headless-shell',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--js-flags=--expose-gc'],
});

// Self and total time per function of a CPU profile, the largest first.
function summarise(cpu, top = 25) {
  const nodes = new Map(cpu.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of cpu.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const self = new Map();
  const dt = cpu.timeDeltas;
  for (let i = 0; i < cpu.samples.length; i += 1) self.set(cpu.samples[i], (self.get(cpu.samples[i]) ?? 0) + (dt[i + 1] ?? 0) / 1000);
  const name = (n) => `${n.callFrame.functionName || '(anonymous)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber + 1}`;
  const selfBy = new Map();
  const totalBy = new Map();
  for (const [id, ms] of self) {
    const n = nodes.get(id);
    selfBy.set(name(n), (selfBy.get(name(n)) ?? 0) + ms);
    const seen = new Set();
    for (let at = id; at !== undefined; at = parent.get(at)) {
      const key = name(nodes.get(at));
      if (seen.has(key)) continue;
      seen.add(key);
      totalBy.set(key, (totalBy.get(key) ?? 0) + ms);
    }
  }
  const list = (m) => [...m].sort((a, b) => b[1] - a[1]).slice(0, top).map(([k, v]) => `    ${v.toFixed(1).padStart(8)} ms  ${k}`).join('\n');
  return `  self:\n${list(selfBy)}\n  total:\n${list(totalBy)}`;
}

const figures = { move: [], undo: [], tick: [] };
let baseline = 0;
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript(installHost, { photos: photoCount, groups: groupCount });
  // Neither the guide nor the request for a review comes up.
  await page.addInitScript(() => {
    localStorage.setItem('pelvor-guide-seen', '1');
    localStorage.setItem('pelvor-review', JSON.stringify({ status: 'never', cleanups: 0, asks: 0, lastAsked: 0 }));
  });
  await page.goto(origin + '/index.html');
  await page.locator('.dropzone .btn-primary').click();
  await page.locator('main.results').waitFor();
  // The results regroup once by themselves a moment after they show.
  await page.waitForFunction(() => window.__bench.asked.filter(([c]) => c === 'regroup').length >= 2);
  await page.waitForTimeout(1000);
  baseline = await page.evaluate(() => {
    globalThis.gc?.();
    return window.__baseline();
  });
  const cdp = profile ? await context.newCDPSession(page) : null;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  }
  const measured = async (what, css, until) => {
    if (cdp) await cdp.send('Profiler.start');
    const f = await page.evaluate(clickUntil, [css, until]);
    if (cdp) {
      const { profile: cpu } = await cdp.send('Profiler.stop');
      if (figures[what].length === 1) console.log(`${what} (${f.total.toFixed(0)} ms):\n${summarise(cpu)}`);
    }
    figures[what].push(f);
  };
  await page.locator('.tabs .tab').nth(1).click();
  for (let k = 0; k < runs; k += 1) {
    await page.locator('[data-group] .group-foot .btn-danger').first().click();
    await page.locator('.modal-actions .btn-danger').waitFor();
    await measured('move', '.modal-actions .btn-danger', 'toast');
    await page.locator('.toast-undo').waitFor();
    await measured('undo', '.toast-undo', 'counts');
    await page.waitForTimeout(300);
  }
  await page.locator('.tabs .tab').nth(0).click();
  await page.locator('.day-list > li .day-check').first().waitFor();
  for (let k = 0; k < runs; k += 1) {
    await measured('tick', '.day-list > li .day-check', 'counts');
    await measured('tick', '.day-list > li .day-check', 'counts');
  }
  await context.close();
} finally {
  await browser.close();
  server.close();
  rmSync(dist, { recursive: true, force: true });
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const ms = (x) => `${x.toFixed(0).padStart(5)} ms`;
const show = (label, list) => {
  const total = median(list.map((f) => f.total));
  const after = median(list.map((f) => f.afterAnswer));
  console.log(`  ${label} ${ms(total)}  (after the last answer ${ms(after)}; ${(total / baseline).toFixed(2)} and ${(after / baseline).toFixed(2)} x parse)`);
};
console.log(`page review, ${photoCount} photos in ${groupCount} groups (median of ${runs}):`);
show('"Move" to the toast over the new results', figures.move);
show('Undo to the results before the move      ', figures.undo);
show('a day ticked or unticked to the counts   ', figures.tick);
console.log(`  Undo's click to its request               ${ms(median(figures.undo.map((f) => f.toFirstRequest)))}`);
console.log(`  baseline: parse the answer with every photo ${ms(baseline)}`);
