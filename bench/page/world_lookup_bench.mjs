// Placing the located photos of a large library in countries, in headless Chromium, with the
// page's own code. The baseline, timed in the same page, is what the page does anyway with such a
// library: parsing the view (the answer of a regroup) that carries those photos.
//   node bench/page/world_lookup_bench.mjs [photos]
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

const here = fileURLToPath(new URL('.', import.meta.url));
const pageDir = resolve(here, '../../page');
const require = createRequire(join(pageDir, 'package.json'));
const { chromium } = require('playwright-core');
const { build } = await import(pathToFileURL(join(pageDir, 'node_modules/vite/dist/node/index.js')).href);

const count = Number(process.argv[2] || 100000);
const rounds = 7;

const bundle = await build({
  configFile: join(pageDir, 'vite.config.ts'),
  root: pageDir,
  logLevel: 'warn',
  build: {
    write: false,
    minify: true,
    lib: { entry: join(here, 'world_lookup_entry.ts'), formats: ['iife'], name: 'worldLookup' },
  },
});
const code = (Array.isArray(bundle) ? bundle[0] : bundle).output[0].code;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/lib/chromium/chromium-headless-shell',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--js-flags=--expose-gc'],
});
try {
  const page = await browser.newPage();
  await page.addScriptTag({ content: code });
  const figures = await page.evaluate(
    ({ count, rounds }) => {
      // A library shaped like a traveller's: most photos around some cities on every continent,
      // the rest anywhere in the drawn frame, much of it at sea.
      let seed = 12345;
      const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
      const cities = [
        [48.86, 2.35], [51.5, -0.12], [52.52, 13.4], [41.9, 12.5], [40.42, -3.7], [59.33, 18.06],
        [55.75, 37.6], [40.71, -74.0], [34.05, -118.24], [41.88, -87.63], [19.43, -99.13], [45.5, -73.57],
        [-23.55, -46.63], [-34.6, -58.4], [-12.05, -77.04], [35.68, 139.69], [37.57, 126.98], [39.9, 116.4],
        [31.23, 121.47], [22.3, 114.17], [1.35, 103.82], [13.75, 100.5], [28.61, 77.2], [19.08, 72.88],
        [25.2, 55.27], [41.01, 28.98], [30.04, 31.24], [-1.29, 36.82], [6.52, 3.38], [-33.92, 18.42],
        [-33.87, 151.21], [-37.81, 144.96], [-36.85, 174.76], [64.15, -21.94], [60.17, 24.94], [50.08, 14.44],
      ];
      const photos = [];
      for (let i = 0; i < count; i += 1) {
        let lat;
        let lon;
        if (random() < 0.7) {
          const [clat, clon] = cities[Math.floor(random() * cities.length)];
          lat = clat + (random() - 0.5);
          lon = clon + (random() - 0.5);
        } else {
          lat = -58 + random() * 142;
          lon = -180 + random() * 360;
        }
        photos.push({
          path: `/home/user/Pictures/2024/trip/IMG_${String(i).padStart(6, '0')}.jpg`,
          name: `IMG_${String(i).padStart(6, '0')}.jpg`,
          size: 2000000 + i,
          width: 4032,
          height: 3024,
          taken: 1700000000 + i * 60,
          blur: 120.5 + (i % 50),
          preview: `/home/user/.cache/pelvor/previews/${i.toString(16).padStart(64, '0')}.jpg`,
          thumb: `/home/user/.cache/pelvor/previews/${(i + 1).toString(16).padStart(64, '0')}.jpg`,
          measurements: {
            focus: 0.5,
            face_sharpness: null,
            soft_share: 0.1,
            faces: 0,
            faces_closed: 0,
            closed_eyes: null,
            underexposed: 0.01,
            overexposed: 0.02,
          },
          bad_shot: {},
          library: false,
          missing: false,
          lat,
          lon,
          preview_dims: [1600, 1200],
          format: 'jpeg',
          device: 'Camera X100',
          colour: { hue: 200, coverage: 0.3 },
          kind: 'photo',
        });
      }
      const text = JSON.stringify({ photos, groups: [], reclaimable_bytes: 0, total_files: count });

      const median = (xs) => xs.sort((a, b) => a - b)[xs.length >> 1];
      // Each timing starts from a collected heap, so that it measures the work and not the
      // collection of what the previous step left behind.
      const time = (fn) => {
        globalThis.gc?.();
        const t0 = performance.now();
        const out = fn();
        return [performance.now() - t0, out];
      };
      // The first map of a session runs its code cold.
      worldLookup.prepare();
      const firstView = JSON.parse(text);
      const [first] = time(() => worldLookup.place_photos(firstView.photos));
      const lookup = [];
      const parse = [];
      const geometry = [];
      let answer;
      for (let r = 0; r < rounds; r += 1) {
        const [p, view] = time(() => JSON.parse(text));
        parse.push(p);
        const [l, places] = time(() => worldLookup.place_photos(view.photos));
        lookup.push(l);
        answer = places;
        geometry.push(time(() => worldLookup.build_geometry())[0]);
      }
      return {
        first,
        lookup: median(lookup),
        parse: median(parse),
        geometry: median(geometry),
        countries: answer.visited.length,
        located: answer.located,
      };
    },
    { count, rounds },
  );
  const ms = (x) => `${x.toFixed(1)} ms`;
  const { located, countries } = figures;
  console.log(`world map lookup, ${located} located photos in ${countries} countries (median of ${rounds}):`);
  console.log(`  lookup               ${ms(figures.lookup)}   (target: under 300 ms)`);
  console.log(`  baseline: parse view ${ms(figures.parse)}`);
  console.log(`  lookup / parse       ${(figures.lookup / figures.parse).toFixed(2)}`);
  console.log(`  first lookup of a session, code cold: ${ms(figures.first)}`);
  console.log(`  map geometry, built once when the page is idle: ${ms(figures.geometry)}`);
} finally {
  await browser.close();
}
