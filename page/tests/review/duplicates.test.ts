import { describe, expect, it } from 'vitest';

import type { Photo, PhotoGroup } from '../../src/commands';
import { group_order, threshold_percent, why_key } from '../../src/review/duplicates';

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
});

it('reads the slider as a percent, halves rounded up', () => {
  expect([0, 16, 28, 32].map(threshold_percent)).toEqual([100, 88, 78, 75]);
});

it('explains a reason only while the suggested photo is kept and the reason has a text', () => {
  expect(why_key('sharp', 1, 1)).toBe('group.why.sharp');
  expect(why_key('recent', 0, 0)).toBe('group.why.recent');
  expect(why_key('sharp', 0, 1)).toBeNull();
  expect(why_key(null, 0, 0)).toBeNull();
  // A reason without a text of its own reads as the general hint.
  expect(why_key('library', 0, 0)).toBeNull();
});
