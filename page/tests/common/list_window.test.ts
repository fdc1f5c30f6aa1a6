import { describe, expect, it } from 'vitest';

import { edge_gaps, row_at, row_offsets, window_items } from '../../src/common/list_window';
import { OVERSCAN } from '../../src/common/tuning';

describe('window_items', () => {
  it('draws the rows of the range and the kept one, with gaps of the right height between', () => {
    const offsets = row_offsets([100, 200, 300, 400, 500, 600]);
    expect(Array.from(offsets)).toEqual([0, 100, 300, 600, 1000, 1500, 2100]);
    expect(window_items(offsets, 1, 6, 2, 3, null)).toEqual([
      { kind: 'gap', height: 300, from: 0 },
      { kind: 'item', at: 2 },
      { kind: 'item', at: 3 },
      { kind: 'gap', height: 1100, from: 4 },
    ]);
    expect(window_items(offsets, 1, 6, 0, 1, 4)).toEqual([
      { kind: 'item', at: 0 },
      { kind: 'item', at: 1 },
      { kind: 'gap', height: 700, from: 2 },
      { kind: 'item', at: 4 },
      { kind: 'gap', height: 600, from: 5 },
    ]);
    // A kept row inside the range, or outside the list, changes nothing.
    expect(window_items(offsets, 1, 6, 0, 5, 3)).toEqual([0, 1, 2, 3, 4, 5].map((at) => ({ kind: 'item', at })));
    expect(window_items(offsets, 1, 6, 4, 9, 17)).toEqual([
      { kind: 'gap', height: 1000, from: 0 },
      { kind: 'item', at: 4 },
      { kind: 'item', at: 5 },
    ]);
  });

  // 1000 cards in rows of 200 px of a grid; the window is 600 px high, so 900 px are drawn beyond
  // each edge.
  const windowOf = (cols: number, top: number) => {
    const offsets = row_offsets(Array(Math.ceil(1000 / cols)).fill(200));
    const margin = 600 * OVERSCAN;
    const items = window_items(offsets, cols, 1000, row_at(offsets, -top - margin), row_at(offsets, -top + 600 + margin), null);
    const drawn = items.flatMap((i) => (i.kind === 'item' ? [i.at] : []));
    expect(drawn).toEqual(Array.from({ length: drawn.length }, (_, i) => drawn[0] + i));
    return { from: drawn[0], to: drawn[drawn.length - 1] + 1, ...edge_gaps(items) };
  };
  it.each([
    ['at the top, two columns', 2, 0, { from: 0, to: 16, before: 0, after: 492 * 200 }],
    ['scrolled into the middle', 2, -50_000, { from: 490, to: 516, before: 245 * 200, after: 242 * 200 }],
    ['at the bottom, a last row of one card', 3, -66_000, { from: 975, to: 1000, before: 325 * 200, after: 0 }],
    ['far past the end', 3, -1e7, { from: 999, to: 1000, before: 333 * 200, after: 0 }],
    ['below the window', 1, 5000, { from: 0, to: 1, before: 0, after: 999 * 200 }],
  ])('a grid %s', (_, cols, top, range) => {
    expect(windowOf(cols, top)).toEqual(range);
  });

  it('draws nothing of an empty list', () => {
    expect(window_items(row_offsets([]), 2, 0, 0, 3, null)).toEqual([]);
    expect(edge_gaps([])).toEqual({ before: 0, after: 0 });
  });
});
