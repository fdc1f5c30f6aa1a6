// The Overview tab on its own in Chromium: key figures, the ring chart, the world map and the bar
// lists, as the user sees them for a view.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { componentEnv } from './harness.mjs';

const env = componentEnv('components/overview_entry.tsx');
const C = 2 * Math.PI * 52;

function photo(i, extra = {}) {
  return {
    path: `/photos/${i}.jpg`,
    name: `${i}.jpg`,
    size: 1000,
    width: 400,
    height: 300,
    taken: 0,
    blur: 50,
    preview: `/photos/${i}.jpg`,
    thumb: null,
    measurements: {},
    bad_shot: {},
    library: false,
    missing: false,
    lat: null,
    lon: null,
    preview_dims: null,
    format: 'JPG',
    device: null,
    colour: null,
    kind: null,
    ...extra,
  };
}

const PARIS = { lat: 48.86, lon: 2.35 };
const KYOTO = { lat: 35.01, lon: 135.77 };
const MENDOZA = { lat: -32.89, lon: -68.85 };

// 12,345 photos. Photos 0-2: one exact group, 0 suggested. Photos 3-4 flagged blurred.
// Places: 100 in Paris, 20 in Kyoto, 3 in Mendoza, 2 at sea; the rest carry none.
// Formats: JPG, then the last 345 photos cycle through six more kinds (one empty, counted as
// "?"): CR3 and PNG come first with 50 each, then three with 49 in the order first met, and the
// last two (49 each) make "Other". Years 2023 and 2024 on the first 30.
function bigView() {
  const formats = ['JPG', 'HEIC', 'CR3', 'PNG', 'NEF', 'WEBP', ''];
  const photos = [];
  for (let i = 0; i < 12345; i += 1) {
    const place = i < 100 ? PARIS : i < 120 ? KYOTO : i < 123 ? MENDOZA : i < 125 ? { lat: 0, lon: -30 } : {};
    const format = i < 12000 ? 'JPG' : formats[i % 7];
    photos.push(
      photo(i, {
        ...place,
        format,
        blur: i === 5 ? null : 50,
        bad_shot: i === 3 || i === 4 ? { blur: 0.9 } : {},
        device: i < 40 ? 'Lumix G9' : i < 45 ? 'Pixel 8' : null,
        taken: i < 30 ? Date.UTC(i < 10 ? 2023 : 2024, 5, 1) / 1000 : 0,
      }),
    );
  }
  return {
    photos,
    groups: [{ indices: [0, 1, 2], suggested: 0, kind: 'exact', similarity: 100, reason: null }],
    reclaimable_bytes: 2500000,
    total_files: photos.length,
  };
}

async function openOverview(view) {
  const opened = await env.open();
  await opened.page.evaluate((v) => window.component.mount({ view: v }), view);
  await opened.page.locator('.stats').waitFor();
  return opened;
}

const texts = (page, css) => page.locator(css).allTextContents();

async function barRows(page, heading) {
  const panel = page.locator('.panel', { has: page.getByRole('heading', { name: heading, exact: true }) });
  return panel.locator('.bars li').evaluateAll((items) =>
    items.map((li) => [
      li.querySelector('.bar-label').textContent,
      li.querySelector('.bar-value').textContent,
      li.querySelector('.bar-fill').style.width,
    ]),
  ).then((rows) => rows.map(([label, value, width]) => [label, value, pct(parseFloat(width), 100)]));
}

// A share in percent, to the thousandth (the style keeps six digits).
const pct = (n, of) => Number(((n / of) * 100).toFixed(3));

test('a large view: figures with digit grouping, the ring, three countries on the map, the bar lists', async () => {
  const { page, errors, close } = await openOverview(bigView());
  assert.deepEqual(await texts(page, '.kpi-label'), ['Photos scanned', 'Could be freed', 'Duplicate groups']);
  assert.deepEqual(await texts(page, '.kpi-value'), ['12,345', '2.5 MB', '1']);
  assert.equal(await page.locator('.stats-head h2').textContent(), 'How these photos break down');
  assert.deepEqual(await texts(page, '.legend-label'), ['Extra copies', 'Blurry', 'Everything else']);
  assert.deepEqual(await texts(page, '.legend-value'), ['2', '2', '12,341']);

  // The ring: the track, then one circle per slice, each 2 short of its share, turned to start
  // at twelve o'clock.
  const circles = await page.locator('svg.donut circle').evaluateAll((cs) =>
    cs.map((c) => ({
      cls: c.getAttribute('class'),
      dash: c.getAttribute('stroke-dasharray'),
      offset: c.getAttribute('stroke-dashoffset'),
      stroke: c.style.stroke,
      transform: c.getAttribute('transform'),
    })),
  );
  assert.equal(circles.length, 4);
  assert.equal(circles[0].cls, 'donut-track');
  assert.deepEqual(
    circles.slice(1).map((c) => c.stroke),
    ['var(--series-1)', 'var(--series-2)', 'var(--series-rest)'],
  );
  const share = (n) => (n / 12345) * C;
  const near = (a, b) => Math.abs(Number(a) - b) < 1e-9;
  const [dupes, blurry, rest] = circles.slice(1);
  // Two photos of 12,345 make a share shorter than the gap: drawn with length 0.
  assert.deepEqual(dupes.dash.split(' ').map(Number), [0, C]);
  assert.equal(Number(dupes.offset), 0);
  assert.ok(near(blurry.offset, -share(2)));
  assert.ok(near(rest.offset, -share(4)));
  assert.ok(near(rest.dash.split(' ')[0], share(12341) - 2));
  assert.ok(circles.slice(1).every((c) => c.transform === 'rotate(-90 70 70)'));

  // The map: every country drawn, the three visited ones marked and titled, in data-set order.
  assert.equal(await page.getByRole('heading', { name: 'Where these were taken' }).count(), 1);
  const map = page.locator('.worldmap svg');
  assert.equal(await map.getAttribute('viewBox'), '0 0 1000 394.4');
  assert.equal(await page.locator('.worldmap path.country').count(), 177);
  assert.deepEqual(await texts(page, '.worldmap path.country.on title'), ['Argentina', 'France', 'Japan']);
  assert.equal(await page.locator('.worldmap path.country:not(.on) title').count(), 0);
  assert.equal(await page.locator('.map-caption').textContent(), '3 countries · 125 located photos');
  assert.equal(await map.getAttribute('aria-label'), '3 countries · 125 located photos');
  // The drawing fills the panel's width at its own aspect.
  const box = await map.boundingBox();
  assert.ok(Math.abs(box.height - (box.width * 394.4) / 1000) < 1.5);

  assert.deepEqual(await barRows(page, 'By format'), [
    ['JPG', '12,049', 100],
    ['CR3', '50', pct(50, 12049)],
    ['PNG', '50', pct(50, 12049)],
    ['NEF', '49', pct(49, 12049)],
    ['WEBP', '49', pct(49, 12049)],
    ['Other', '98', pct(98, 12049)],
  ]);
  assert.deepEqual(await barRows(page, 'By device'), [
    ['Lumix G9', '40', 100],
    ['Pixel 8', '5', 12.5],
  ]);
  assert.deepEqual(await barRows(page, 'By year'), [
    ['2023', '10', 50],
    ['2024', '20', 100],
  ]);
  // A long label is cut, the whole of it offered on hover.
  assert.equal(await page.locator('.bar-label').first().getAttribute('title'), 'JPG');
  assert.deepEqual(errors, []);
  await close();
});

test('camera names take the room there is; those too long for it are cut in the middle, so that their ends still tell them apart', async () => {
  const long = 'Canon PowerShot SX740 HS with a very long model name';
  const names = ['Canon EOS 5D Mark III', 'TechCam X2', `${long} III`, `${long} IV`];
  const view = {
    photos: names.map((device, i) => photo(i, { device })),
    groups: [],
    reclaimable_bytes: 0,
    total_files: names.length,
  };
  const { page, errors, close } = await openOverview(view);
  const labels = await page
    .locator('.panel', { has: page.getByRole('heading', { name: 'By device', exact: true }) })
    .locator('.bar-label')
    .evaluateAll((spans) =>
      spans.map((span) => {
        const [head, end] = span.children;
        return { title: span.title, cut: head.scrollWidth > head.clientWidth, end: end.textContent, endShown: end.getBoundingClientRect().right <= span.getBoundingClientRect().right + 0.5 };
      }),
    );
  assert.deepEqual(
    labels.map((l) => [l.title, l.cut, l.end, l.endShown]).sort(),
    [
      ['Canon EOS 5D Mark III', false, 'k III', true],
      [`${long} III`, true, 'e III', true],
      [`${long} IV`, true, 'me IV', true],
      ['TechCam X2', false, 'am X2', true],
    ],
  );
  assert.deepEqual(errors, []);
  await close();
});

test('an empty view: zeros, only the ring track, the no-location line and no device or year panel', async () => {
  const empty = { photos: [], groups: [], reclaimable_bytes: 0, total_files: 0 };
  const { page, errors, close } = await openOverview(empty);
  assert.deepEqual(await texts(page, '.kpi-value'), ['0', '0 byte', '0']);
  assert.deepEqual(await texts(page, '.legend-value'), ['0', '0', '0']);
  assert.equal(await page.locator('svg.donut circle').count(), 1);
  assert.equal(await page.locator('.worldmap').count(), 0);
  assert.equal(await page.locator('p.map-empty').textContent(), 'None of these photos records where it was taken.');
  const headings = ['How these photos break down', 'Where these were taken', 'By format'];
  assert.deepEqual(await texts(page, '.panel h2'), headings);
  assert.equal(await page.locator('.bars li').count(), 0);
  assert.deepEqual(errors, []);
  await close();
});

test('photos only at sea: no country marked; one slice of everything leaves its gap at twelve', async () => {
  const view = {
    photos: [photo(0, { lat: 0, lon: 0 }), photo(1, { lat: 40.7, lon: -74.0 }), photo(2, { lat: 12, lon: null })],
    groups: [],
    reclaimable_bytes: 0,
    total_files: 3,
  };
  const { page, errors, close } = await openOverview(view);
  assert.equal(await page.locator('.worldmap path.country.on').count(), 0);
  assert.equal(await page.locator('.map-caption').textContent(), '0 countries · 2 located photos');
  const circles = await page.locator('svg.donut circle:not(.donut-track)').evaluateAll((cs) =>
    cs.map((c) => c.getAttribute('stroke-dasharray').split(' ').map(Number)),
  );
  assert.equal(circles.length, 1);
  assert.ok(Math.abs(circles[0][0] - (C - 2)) < 1e-9);
  assert.ok(Math.abs(circles[0][1] - 2) < 1e-9);
  assert.deepEqual(errors, []);
  await close();
});

test('a change of language redraws figures, rows and caption in the new language', async () => {
  const { page, errors, close } = await openOverview(bigView());
  await page.evaluate(() => window.component.change_language('de'));
  await page.getByRole('heading', { name: 'Wie sich diese Fotos aufteilen' }).waitFor();
  assert.deepEqual(await texts(page, '.kpi-value'), ['12.345', '2,5 MB', '1']);
  assert.deepEqual(await texts(page, '.legend-value'), ['2', '2', '12.341']);
  assert.equal(await page.locator('.map-caption').textContent(), '3 Länder · 125 verortete Fotos');
  assert.deepEqual((await barRows(page, 'Nach Format')).at(-1).slice(0, 2), ['Andere', '98']);
  assert.deepEqual(errors, []);
  await close();
});

test('the key figures draw their separators at the font’s own width, not a digit’s', async () => {
  const { page, errors, close } = await openOverview(bigView());
  await page.evaluate(() => window.component.change_language('de'));
  await page.getByRole('heading', { name: 'Wie sich diese Fotos aufteilen' }).waitFor();
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  // The drawn width of each character of "2,5 MB" and "12.345".
  const widths = (index) =>
    page.locator('.kpi-value').nth(index).evaluate((e) => {
      const text = e.firstChild;
      return [...text.textContent].map((c, i) => {
        const range = document.createRange();
        range.setStart(text, i);
        range.setEnd(text, i + 1);
        return [c, range.getBoundingClientRect().width];
      });
    });
  for (const [index, separator] of [
    [1, ','],
    [0, '.'],
  ]) {
    const drawn = await widths(index);
    const digit = Math.max(...drawn.filter(([c]) => /\d/.test(c)).map(([, w]) => w));
    const mark = drawn.find(([c]) => c === separator)[1];
    assert.ok(mark < digit * 0.7, `"${separator}" is ${mark} px wide beside digits of ${digit} px: ${JSON.stringify(drawn)}`);
  }
  assert.deepEqual(errors, []);
  await close();
});
