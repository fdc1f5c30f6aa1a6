import { describe, expect, it } from 'vitest';

import type { Photo, PhotoGroup } from '../../src/commands';
import { group_keys, group_order, threshold_percent, why_key } from '../../src/review/duplicates';

const photo = (taken: number) => ({ taken }) as Photo;
const group = (indices: number[]) => ({ indices, suggested: 0, kind: 'similar', similarity: 90, reason: null }) as PhotoGroup;

describe('the order of the group cards', () => {
  // Dates by photo: group 0 earliest 300, group 1 earliest 100, group 2 has an undated member,
  // group 3 ties with group 1.
  const photos = [500, 300, 100, 900, 0, 700, 100].map(photo);
  const groups = [group([0, 1]), group([2, 3]), group([4, 5]), group([6, 0])];

  it('is oldest first by each group earliest date, ties in answer order, undated first', () => {
    expect(group_order(groups, photos, 'asc')).toEqual([2, 1, 3, 0]);
  });

  it('is the exact reverse for newest first', () => {
    expect(group_order(groups, photos, 'desc')).toEqual([0, 3, 1, 2]);
  });

  // Whole dates sort as packed numbers, others one by one: both give the same order.
  it.each([
    ['dates before 1970', [-86400, 5, -86400, 0, 5], [0, 2, 3, 1, 4]],
    ['a date in fractions of a second', [-86400, 5, -86400.5, 0, 5], [2, 0, 3, 1, 4]],
  ])('holds with %s', (_, dates, order) => {
    const many = dates.map((_, i) => group([i]));
    expect(group_order(many, dates.map(photo), 'asc')).toEqual(order);
  });
});

describe('the identity of a group card', () => {
  const named = (names: string[]) => names.map((path) => ({ path }) as Photo);
  const groups = [group([0, 1]), group([2, 3, 4])];

  it('stays when a move renumbers the photos', () => {
    const before = group_keys([0, 1], groups, named(['a', 'b', 'c', 'd', 'e']));
    // "a" and "b" went to the trash: the second group is now first, its photos renumbered.
    expect(group_keys([0], [group([0, 1, 2])], named(['c', 'd', 'e']))).toEqual([before[1]]);
    expect(before[0]).not.toBe(before[1]);
  });

  it('is unique even where two groups begin with the same photo', () => {
    const keys = group_keys([0, 1], [group([0, 1]), group([0, 2])], named(['a', 'b', 'c']));
    expect(new Set(keys).size).toBe(2);
  });
});

it('reads the slider as a percent, halves rounded up', () => {
  expect([0, 16, 28, 32].map(threshold_percent)).toEqual([100, 88, 78, 75]);
});

it('explains a reason only while the suggested photo is kept and the reason has a text', () => {
  expect(why_key('sharp', 1, 1)).toBe('group.why.sharp');
  expect(why_key('recent', 0, 0)).toBe('group.why.recent');
  for (const reason of ['taken', 'oldest', 'lossless', 'present'] as const) expect(why_key(reason, 2, 2)).toBe(`group.why.${reason}`);
  expect(why_key('sharp', 0, 1)).toBeNull();
  expect(why_key(null, 0, 0)).toBeNull();
  // A reason without a text of its own reads as the general hint.
  expect(why_key('library', 0, 0)).toBeNull();
});
