// Records as the native side answers them, for the browser tests.

export function photo(name, fields = {}) {
  return {
    path: `/photos/${name}`,
    name,
    size: 2_400_000,
    width: 4000,
    height: 3000,
    taken: 1714564800,
    blur: 2.5,
    preview: `/photos/${name}`,
    thumb: `/cache/previews/${name}.thumb.jpg`,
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
    ...fields,
  };
}

const DAY = 86400;
const MAY_1 = 1714564800; // noon UTC

// Seven photos in three groups, listed by reclaimable bytes as `regroup` lists them:
//   group 0: three exact copies (kept: the most recent), the latest group by date;
//   group 1: a raw file and its JPEG (kept: the raw file), the earliest;
//   group 2: two similar shots at 93 % (kept: the sharpest), in between;
// and one photo in no group.
export function sampleView() {
  const photos = [
    photo('beach.jpg', { taken: MAY_1 + 5 * DAY, size: 5_000_000 }),
    photo('beach copy.jpg', { taken: MAY_1 + 6 * DAY, size: 5_000_000 }),
    photo('beach copy 2.jpg', { taken: MAY_1 + 7 * DAY, size: 5_000_000 }),
    photo('IMG_0001.CR2', { taken: MAY_1, size: 20_000_000, kind: 'CR2', format: 'CR2', thumb: null }),
    photo('IMG_0001.JPG', { taken: MAY_1, size: 3_000_000 }),
    photo('forest.jpg', { taken: MAY_1 + 2 * DAY, blur: 0.4, bad_shot: { blur: 0.9 } }),
    photo('forest sharp.jpg', { taken: MAY_1 + 3 * DAY, width: 0, height: 0 }),
    photo('lone.jpg', { taken: 0 }),
  ];
  const groups = [
    { indices: [0, 1, 2], suggested: 2, kind: 'exact', similarity: 100, reason: 'recent' },
    { indices: [3, 4], suggested: 0, kind: 'pair', similarity: 100, reason: 'raw' },
    { indices: [5, 6], suggested: 1, kind: 'similar', similarity: 93, reason: 'sharp' },
  ];
  return { photos, groups, reclaimable_bytes: 15_400_000, total_files: photos.length };
}

export const sampleDays = [
  { key: '2024-05-01', count: 2, bytes: 23_000_000, covers: [] },
  { key: '2024-05-03', count: 1, bytes: 2_400_000, covers: [] },
  { key: '2024-05-06', count: 1, bytes: 5_000_000, covers: [] },
];

// Everything a scan asks for, answered at once.
export function scanAnswers(view = sampleView(), extra = {}) {
  return {
    default_photos_library_path: { ok: null },
    take_pending_project: { ok: null },
    scan_folder: { ok: view.photos.length },
    days: { ok: sampleDays },
    list_trash: { ok: [] },
    regroup: { ok: view },
    cancel_scan: { ok: null },
    offline_set: { ok: { count: 0, bytes: 0 } },
    ...extra,
  };
}

// The results of one scan of `view` in a page of `env` (see harness.mjs), on the Duplicates tab,
// after the delayed regroup, with the calls so far forgotten.
export async function openDuplicates(env, view = sampleView(), extra = {}, { viewport, reducedMotion } = {}) {
  const s = await env.open({ answers: scanAnswers(view, extra), storage: { 'pelvor-guide-seen': '1' }, viewport, reducedMotion });
  await s.fake.queueDialog(['/photos']);
  await s.page.locator('.dropzone .btn-primary').click();
  await s.page.locator('main.results').waitFor();
  await s.page.clock.runFor(200);
  await s.page.waitForFunction(() => window.__pelvorFake.calls.filter((c) => c.cmd === 'regroup').length === 2);
  await s.page.locator('.tab', { hasText: 'Duplicates' }).click();
  await s.fake.clearCalls();
  return s;
}
