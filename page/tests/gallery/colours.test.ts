import { describe, expect, it } from 'vitest';

import {
  build_colour_cards,
  colour_card_covers,
  type ColourCardPhoto,
  pick_colour_bin,
  sort_by_colour,
} from '../../src/gallery/colours';

interface P extends ColourCardPhoto {
  id: string;
}

function photo(id: string, hue: number | null, more: Partial<P> = {}): P {
  return {
    id,
    colour: hue === null ? null : { hue, coverage: 0.5 },
    size: 100,
    taken: 0,
    thumb: `/t/${id}.jpg`,
    preview: `/p/${id}.jpg`,
    ...more,
  };
}

const ids = (list: P[]) => list.map((p) => p.id);

describe('pick_colour_bin', () => {
  it.each([
    [17.7, 'magenta'],
    [17.75, 'red'],
    [0, 'magenta'],
    [48.99, 'red'],
    [49, 'orange'],
    [78.5, 'yellow'],
    [106.75, 'green'],
    [165.6, 'turquoise'],
    [206.5, 'blue'],
    [301, 'violet'],
    [320.7, 'violet'],
    [320.75, 'magenta'],
    [359.9, 'magenta'],
  ])('hue %s is %s', (hue, bin) => {
    expect(pick_colour_bin({ hue, coverage: 0.4 })).toBe(bin);
  });

  it('ignores coverage and puts a missing colour in unknown', () => {
    expect(pick_colour_bin({ hue: 30, coverage: 0 })).toBe('red');
    expect(pick_colour_bin({ hue: 30, coverage: null })).toBe('red');
    expect(pick_colour_bin(null)).toBe('unknown');
  });
});

describe('sort_by_colour', () => {
  const hues = (list: (number | null)[]) => list.map((h, i) => photo(`${i}:${h}`, h));
  it.each([
    ['starts after the widest inner gap', [10, 20, 200], [200, 10, 20]],
    ['lets the gap across 0 win a tie', [0, 180], [0, 180]],
    ['wraps past 360 from the start', [100, 5, 350, 30], [350, 5, 30, 100]],
    ['keeps one coloured photo before the colourless', [null, 40, null], [40, null, null]],
    ['leaves an all-colourless list as given', [null, null], [null, null]],
  ])('%s', (_, given, sorted) => {
    const out = sort_by_colour(hues(given));
    expect(out.map((p) => p.colour?.hue ?? null)).toEqual(sorted);
  });

  it('keeps the given order of equal hues and of colourless photos', () => {
    const list = [photo('a', 90), photo('n1', null), photo('b', 10), photo('c', 90), photo('n2', null), photo('d', 10)];
    expect(ids(sort_by_colour(list))).toEqual(['b', 'd', 'a', 'c', 'n1', 'n2']);
  });
});

describe('colour_card_covers', () => {
  it('shows every photo of a small bin in date order', () => {
    const two = [photo('new', 30, { taken: 20 }), photo('old', 30, { taken: 10 })];
    expect(colour_card_covers(two)).toEqual(['/t/old.jpg', '/t/new.jpg']);
    const three = [photo('b', 30, { taken: 2 }), photo('c', 30, { taken: 3 }), photo('a', 30, { taken: 1, thumb: null })];
    expect(colour_card_covers(three)).toEqual(['/p/a.jpg', '/t/b.jpg', '/t/c.jpg']);
  });

  it('spreads four covers over the dates of the most colourful quarter', () => {
    // 40 photos: the ten of highest coverage are taken at times 100..109, the rest earlier and
    // less colourful; the covers are the 1st, 3rd, 6th and 8th of those ten by date.
    const list: P[] = [];
    for (let i = 0; i < 40; i++) {
      const rank = i / 4;
      if (i % 4 === 0) list.push(photo(`p${i}`, 30, { taken: 109 - rank, colour: { hue: 30, coverage: 0.9 - rank / 100 } }));
      else if (i === 1) list.push(photo(`p${i}`, null, { taken: i }));
      else list.push(photo(`p${i}`, 30, { taken: i, colour: { hue: 30, coverage: 0.1 } }));
    }
    const byTaken = (t: number) => `/t/p${(109 - t) * 4}.jpg`;
    expect(colour_card_covers(list)).toEqual([byTaken(100), byTaken(102), byTaken(105), byTaken(107)]);
  });

  it('breaks coverage ties by the given order', () => {
    const list = [1, 2, 3, 4, 5, 6].map((n) => photo(`p${n}`, 30, { taken: 10 - n }));
    // All equal: the first four given are chosen, then ordered by date.
    expect(colour_card_covers(list)).toEqual(['/t/p4.jpg', '/t/p3.jpg', '/t/p2.jpg', '/t/p1.jpg']);
  });
});

describe('build_colour_cards', () => {
  it('gives one card per non-empty bin in table order with its photos, covers and bytes', () => {
    const list = [
      photo('blue1', 250, { size: 5 }),
      photo('none1', null, { size: 7 }),
      photo('red1', 40, { size: 1 }),
      photo('blue2', 210, { size: 2 }),
      photo('none2', null, { size: 3 }),
      photo('wrap', 5, { size: 4 }),
    ];
    const cards = build_colour_cards(list);
    expect(cards.map((c) => [c.key, c.swatch, ids(c.photos), c.bytes])).toEqual([
      ['red', '#DC2828', ['red1'], 1],
      ['blue', '#285AC8', ['blue2', 'blue1'], 7],
      ['magenta', '#C83CBE', ['wrap'], 4],
      ['unknown', '#9A9A97', ['none1', 'none2'], 10],
    ]);
    expect(cards[3].covers).toEqual(['/t/none1.jpg', '/t/none2.jpg']);
    expect(cards.flatMap((c) => c.photos)).toHaveLength(list.length);
  });

  it('gives no cards for no photos', () => {
    expect(build_colour_cards([])).toEqual([]);
  });
});
