import { describe, expect, test } from 'vitest';

import {
  DONUT_CIRCUMFERENCE,
  donut_arcs,
  kept_paths,
  overview_figures,
  ranked_rows,
  type FigurePhoto,
  type FigureView,
} from '../../src/review/overview_figures';

// A photo with the blur verdict `blur` (a severity, flagged from 0.5 up), or none.
const photo = (path: string, blur: number | null, more: Partial<FigurePhoto> = {}): FigurePhoto => ({
  path,
  bad_shot: blur === null ? {} : { blur },
  format: 'jpeg',
  device: null,
  taken: 0,
  ...more,
});

describe('ranked_rows', () => {
  const counts = (...pairs: [string, number][]) => new Map(pairs);

  test.each([
    {
      name: 'seven labels: five rows, then Other with the rest; equal counts keep their first order',
      counts: counts(['a', 1], ['b', 5], ['c', 9], ['d', 5], ['e', 3], ['f', 1], ['g', 2]),
      rows: [['c', 9], ['b', 5], ['d', 5], ['e', 3], ['g', 2], ['Other', 2]],
    },
    {
      name: 'exactly five labels: no Other',
      counts: counts(['a', 1], ['b', 2], ['c', 3], ['d', 4], ['e', 5]),
      rows: [['e', 5], ['d', 4], ['c', 3], ['b', 2], ['a', 1]],
    },
    {
      name: 'Other comes last even when it is the largest',
      counts: counts(['a', 2], ['b', 2], ['c', 2], ['d', 2], ['e', 2], ['f', 7], ['g', 7]),
      rows: [['f', 7], ['g', 7], ['a', 2], ['b', 2], ['c', 2], ['Other', 4]],
    },
    { name: 'nothing counted: no rows', counts: counts(), rows: [] },
  ])('$name', ({ counts, rows }) => {
    expect(ranked_rows(counts, 'Other').map((r) => [r.label, r.value])).toEqual(rows);
  });
});

describe('overview figures and kept paths', () => {
  // Groups: an exact pair (0 suggested), a RAW pair (3 suggested, not first) and a similar
  // triple whose non-suggested members are blurred. Photos 6, 7 and 9 stand alone: 6 blurred, 7
  // without a verdict, 9 with a blur severity under the flag.
  const view: FigureView = {
    photos: [
      photo('/p/0.jpg', 0.1),
      photo('/p/1.jpg', 0.1),
      photo('/p/2.nef', 0.1, { format: 'nef' }),
      photo('/p/3.jpg', 0.1),
      photo('/p/4.jpg', 0),
      photo('/p/5.jpg', 0.9),
      photo('/p/6.jpg', 0.5),
      photo('/p/7.jpg', null, { format: '' }),
      photo('/p/8.jpg', 0.7),
      photo('/p/9.jpg', 0.49),
    ],
    groups: [
      { indices: [0, 1], suggested: 0 },
      { indices: [2, 3], suggested: 1 },
      { indices: [4, 5, 8], suggested: 0 },
    ],
  };

  test('every photo flagged blurred is blurry, extra copies among them; the other extra copies are copies', () => {
    const f = overview_figures(view, 'Other', new Set());
    expect([f.total, f.dupes, f.blurry, f.rest]).toEqual([10, 2, 3, 5]);
    expect(kept_paths(view, new Set())).toEqual(['/p/0.jpg', '/p/3.jpg', '/p/4.jpg', '/p/7.jpg', '/p/9.jpg']);
    expect(f.formats).toEqual([
      { label: 'jpeg', value: 8 },
      { label: 'nef', value: 1 },
      { label: '?', value: 1 },
    ]);
  });


  test('devices and years count only photos that carry them; years ascend without a limit', () => {
    const years = [2031, 2019, 2024, 2020, 2021, 2022, 2023, 2019];
    const v: FigureView = {
      photos: [
        ...years.map((y, i) =>
          photo(`/y/${i}`, null, { taken: Date.UTC(y, 5, 1) / 1000, device: i < 3 ? 'Cam A' : '' }),
        ),
        photo('/y/none', null, { taken: 0, device: 'Cam B' }),
      ],
      groups: [],
    };
    const f = overview_figures(v, 'Other', new Set());
    expect(f.years.map((r) => [r.label, r.value])).toEqual([
      ['2019', 2],
      ['2020', 1],
      ['2021', 1],
      ['2022', 1],
      ['2023', 1],
      ['2024', 1],
      ['2031', 1],
    ]);
    expect(f.devices).toEqual([
      { label: 'Cam A', value: 3 },
      { label: 'Cam B', value: 1 },
    ]);
  });

  test('a year is the local one: shortly after midnight UTC on 1 January is still last year here', () => {
    // The tests run in New York time.
    const v: FigureView = { photos: [photo('/new-year', null, { taken: Date.UTC(2024, 0, 1, 2) / 1000 })], groups: [] };
    expect(overview_figures(v, 'Other', new Set()).years).toEqual([{ label: '2023', value: 1 }]);
  });

  test('files the scan could not read count nowhere and are never kept, wherever the view holds them', () => {
    const at = (y: number) => Date.UTC(y, 5, 1) / 1000;
    const v: FigureView = {
      photos: [
        photo('/p/a.jpg', 0.1, { format: 'JPG', taken: at(2024) }),
        photo('/p/b.png', 0.1, { format: 'PNG', taken: at(2024) }),
        photo('/p/a copy.jpg', 0.1, { format: 'JPG', taken: at(2024) }),
        // Their dates are the files' own times: no year of any photo.
        photo('/p/empty.jpg', null, { format: 'JPG', taken: at(2026) }),
        photo('/p/notes.png', null, { format: 'PNG', taken: at(2022) }),
        photo('/p/truncated.jpg', null, { format: 'JPG', taken: at(2022), device: 'Cam' }),
      ],
      groups: [{ indices: [0, 2, 5], suggested: 0 }],
    };
    const unreadable = new Set(['/p/empty.jpg', '/p/notes.png', '/p/truncated.jpg']);
    const f = overview_figures(v, 'Other', unreadable);
    expect([f.total, f.dupes, f.blurry, f.rest]).toEqual([3, 1, 0, 2]);
    expect(f.formats).toEqual([
      { label: 'JPG', value: 2 },
      { label: 'PNG', value: 1 },
    ]);
    expect(f.years).toEqual([{ label: '2024', value: 3 }]);
    expect(f.devices).toEqual([]);
    expect(kept_paths(v, unreadable)).toEqual(['/p/a.jpg', '/p/b.png']);
  });

  test('an empty view', () => {
    expect(overview_figures({ photos: [], groups: [] }, 'Other', new Set())).toEqual({
      total: 0,
      dupes: 0,
      blurry: 0,
      rest: 0,
      formats: [],
      devices: [],
      years: [],
    });
  });
});

describe('donut_arcs', () => {
  const slice = (key: string, count: number) => ({ key, label: key, count, color: `var(--${key})` });

  test('C is 2π × 52; one slice of everything is drawn C − 2 from twelve o’clock', () => {
    expect(DONUT_CIRCUMFERENCE).toBeCloseTo(326.73, 2);
    expect(donut_arcs([slice('a', 0), slice('b', 7), slice('c', 0)], 7)).toEqual([
      { key: 'b', color: 'var(--b)', length: DONUT_CIRCUMFERENCE - 2, offset: 0 },
    ]);
  });

  test('slices follow one another by their share lengths, each 2 short', () => {
    const arcs = donut_arcs([slice('a', 1), slice('b', 0), slice('c', 3)], 4);
    expect(arcs.map((a) => a.key)).toEqual(['a', 'c']);
    expect(arcs[0].length).toBeCloseTo(DONUT_CIRCUMFERENCE / 4 - 2, 10);
    expect(arcs[1].offset).toBeCloseTo(DONUT_CIRCUMFERENCE / 4, 10);
    expect(arcs[1].length).toBeCloseTo((DONUT_CIRCUMFERENCE * 3) / 4 - 2, 10);
    // A sliver shorter than the gap is drawn with length 0.
    expect(donut_arcs([slice('a', 1), slice('b', 999)], 1000)[0].length).toBe(0);
    expect(donut_arcs([], 1)).toEqual([]);
  });
});
