import { expect, it } from 'vitest';

import { card_offsets, window_items } from '../../src/review/group_window';

it('draws the cards of the range and the kept one, with gaps of the right height between', () => {
  const offsets = card_offsets([100, 200, 300, 400, 500, 600]);
  expect(Array.from(offsets)).toEqual([0, 100, 300, 600, 1000, 1500, 2100]);
  expect(window_items(offsets, 2, 3, null)).toEqual([
    { kind: 'gap', height: 300, from: 0 },
    { kind: 'card', at: 2 },
    { kind: 'card', at: 3 },
    { kind: 'gap', height: 1100, from: 4 },
  ]);
  expect(window_items(offsets, 0, 1, 4)).toEqual([
    { kind: 'card', at: 0 },
    { kind: 'card', at: 1 },
    { kind: 'gap', height: 700, from: 2 },
    { kind: 'card', at: 4 },
    { kind: 'gap', height: 600, from: 5 },
  ]);
  // A kept card inside the range, or outside the list, changes nothing.
  expect(window_items(offsets, 0, 5, 3)).toEqual([0, 1, 2, 3, 4, 5].map((at) => ({ kind: 'card', at })));
  expect(window_items(offsets, 4, 9, 17)).toEqual([
    { kind: 'gap', height: 1000, from: 0 },
    { kind: 'card', at: 4 },
    { kind: 'card', at: 5 },
  ]);
});
