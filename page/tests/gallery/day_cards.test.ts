import { describe, expect, it } from 'vitest';

import { merge_day_cards } from '../../src/gallery/day_cards';

const day = (key: string, count: number, covers: string[]) => ({ key, count, bytes: count * 1000, covers });

describe('merge_day_cards', () => {
  const scan = [day('2024-05-01', 3, ['a1', 'a2', 'a3']), day('2024-05-03', 5, ['b1', 'b2', 'b3', 'b4']), day('', 1, ['u1'])];
  const pictures = [day('2024-05-03', 2, ['p1', 'p2', 'p3']), day('2024-04-30', 4, ['q1', 'q2', 'q3', 'q4', 'q5'])];

  it('merges both lists by key, oldest first, with the undated day at the start', () => {
    const cards = merge_day_cards(scan, pictures, 'asc');
    expect(cards.map((c) => [c.key, c.source?.count ?? null, c.photosCount, c.covers])).toEqual([
      ['', 1, 0, ['u1']],
      ['2024-04-30', null, 4, ['q1', 'q2', 'q3', 'q4']],
      ['2024-05-01', 3, 0, ['a1', 'a2', 'a3']],
      ['2024-05-03', 5, 2, ['b1', 'b2', 'p1', 'p2']],
    ]);
    expect(cards[3].source).toBe(scan[1]);
  });

  it('reverses the order for newest first, the undated day last', () => {
    expect(merge_day_cards(scan, pictures, 'desc').map((c) => c.key)).toEqual(['2024-05-03', '2024-05-01', '2024-04-30', '']);
  });

  it('takes fewer covers when a side has fewer', () => {
    const cards = merge_day_cards([day('2024-01-01', 1, ['s'])], [day('2024-01-01', 1, [])], 'asc');
    expect(cards[0].covers).toEqual(['s']);
  });

  it('orders by UTF-16 code units, not by locale', () => {
    const keys = ['b', 'B', '\u{1F600}', '\uFF21', 'a', ''];
    expect(merge_day_cards(keys.map((k) => day(k, 1, [])), [], 'asc').map((c) => c.key)).toEqual([
      '',
      'B',
      'a',
      'b',
      '\u{1F600}',
      '\uFF21',
    ]);
  });

  it('gives no cards for two empty lists', () => {
    expect(merge_day_cards([], [], 'asc')).toEqual([]);
  });
});
