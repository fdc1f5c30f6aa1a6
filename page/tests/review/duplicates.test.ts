import { describe, expect, it } from 'vitest';

import type { Photo, PhotoGroup } from '../../src/commands';
import { group_hint, group_keys, group_order, threshold_percent } from '../../src/review/duplicates';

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

it('says why while the suggestion is kept, whose choice it is once another is, and never the general rule then', () => {
  const cases: [Parameters<typeof group_hint>, ReturnType<typeof group_hint>][] = [
    [['sharp', 1, 1, true], { key: 'group.keptWhy', why: 'group.why.sharp' }],
    [['captured', 0, 0, true], { key: 'group.keptWhy', why: 'group.why.captured' }],
    [['present', 2, 2, true], { key: 'group.keptWhy', why: 'group.why.present' }],
    // No reason, or one without words of its own: the general hint.
    [[null, 0, 0, true], { key: 'group.hint', why: null }],
    [['library', 0, 0, true], { key: 'group.hint', why: null }],
    // Another photo kept: the user's choice, beside the suggestion and its reason.
    [['sharp', 0, 1, true], { key: 'group.chosenWhy', why: 'group.why.sharp' }],
    [[null, 0, 1, true], { key: 'group.chosen', why: null }],
    [['library', 0, 1, true], { key: 'group.chosen', why: null }],
    // The suggestion is gone: its reason is no reason any more.
    [['sharp', 0, 1, false], { key: 'group.suggestionGone', why: null }],
  ];
  for (const [args, hint] of cases) expect(group_hint(...args), JSON.stringify(args)).toEqual(hint);
});
