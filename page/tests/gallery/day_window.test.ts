import { expect, it } from 'vitest';

import { grid_range } from '../../src/gallery/day_window';

// 1000 cards in rows of 200 px; the window is 600 px high, so 900 px are drawn beyond each edge.
it.each([
  ['at the top, two columns', 2, 0, { from: 0, to: 16, before: 0, after: 492 * 200 }],
  ['scrolled into the middle', 2, -50_000, { from: 490, to: 516, before: 245 * 200, after: 242 * 200 }],
  ['at the bottom, a last row of one card', 3, -66_000, { from: 975, to: 1000, before: 325 * 200, after: 0 }],
  ['far past the end', 3, -1e7, { from: 999, to: 1000, before: 333 * 200, after: 0 }],
  ['below the window', 1, 5000, { from: 0, to: 1, before: 0, after: 999 * 200 }],
])('%s', (_, cols, top, range) => {
  expect(grid_range(1000, { cols, row: 200 }, top, 600)).toEqual(range);
});

it('draws nothing of an empty list and survives a model not measured yet', () => {
  expect(grid_range(0, { cols: 2, row: 200 }, 0, 600)).toEqual({ from: 0, to: 0, before: 0, after: 0 });
  expect(grid_range(5, { cols: 0, row: 0 }, 0, 600)).toEqual({ from: 0, to: 5, before: 0, after: 0 });
});
