// The photo a group keeps, and what its trash offers, when some members are not on this computer:
// a choice of a photo that is not here counts as no choice, and one photo that is here always stays.
import { describe, expect, it } from 'vitest';

import type { ScanResult } from '../../src/commands';
import { held_choices, kept_positions, trashable_counts, trashable_members, type KeepChoices } from '../../src/app/keep_choices';
import { sampleView } from '../browser/fixtures.mjs';

const view = sampleView() as ScanResult;
// Group 0 is beach.jpg, beach copy.jpg and beach copy 2.jpg (indices 0 to 2), suggesting copy 2.
const path = (i: number) => view.photos[i].path;
const without = (...gone: number[]): ScanResult => ({
  ...view,
  photos: view.photos.map((p, i) => (gone.includes(i) ? { ...p, missing: true } : p)),
});

describe('the kept photo of a group with photos not on this computer', () => {
  // [what, the photos missing, the choices, group 0's kept position, what its trash offers]
  const table: [string, number[], KeepChoices, number, number[]][] = [
    ['every photo here: the suggestion', [], [], 2, [0, 1]],
    ['every photo here: the choice', [], [path(0)], 0, [1, 2]],
    ['the chosen photo missing: the suggestion, as if nothing was chosen', [0], [path(0)], 2, [1]],
    ['an earlier choice that is here counts once the latest is missing', [0], [path(1), path(0)], 1, [2]],
    ['the suggestion missing: the first member that is here', [2], [], 0, [1]],
    ['the suggestion and the choice missing', [0, 2], [path(0)], 1, []],
    ['every member missing: nothing to offer', [0, 1, 2], [path(1)], 2, []],
  ];
  it.each(table)('%s', (_, gone, choices, kept, offered) => {
    const v = without(...gone);
    expect(kept_positions(v, choices)[0]).toBe(kept);
    expect(trashable_members(v, choices, v.groups[0])).toEqual(offered);
    expect(trashable_counts(v, choices)[0]).toBe(offered.length);
  });

  it('never offers every copy that is here', () => {
    for (let mask = 0; mask < 8; mask += 1) {
      const gone = [0, 1, 2].filter((i) => mask & (1 << i));
      const v = without(...gone);
      const here = [0, 1, 2].filter((i) => !gone.includes(i));
      for (const choices of [[], [path(0)], [path(1)], [path(2)], [path(0), path(1)]]) {
        const offered = trashable_members(v, choices, v.groups[0]);
        if (here.length > 0) expect(offered.length).toBeLessThan(here.length);
        expect(offered.every((i) => here.includes(i))).toBe(true);
      }
    }
  });
});

describe('held_choices', () => {
  it('keeps the choices of photos the new result holds on this computer, in their order', () => {
    const choices = [path(4), '/elsewhere/gone.jpg', path(0), path(1)];
    expect(held_choices(without(0), choices)).toEqual([path(4), path(1)]);
    // Nothing to drop: the same list.
    const all = [path(4), path(1)];
    expect(held_choices(view, all)).toBe(all);
  });
});
