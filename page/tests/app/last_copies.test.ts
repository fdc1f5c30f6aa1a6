// The groups a batch would leave with nothing, and the photo each one keeps: only photos on this
// computer count, the user's pick stands before the suggestion, and a reason is given only for the
// suggestion itself.
import { describe, expect, it } from 'vitest';

import type { ScanResult } from '../../src/commands';
import { kept_positions, type KeepChoices } from '../../src/app/keep_choices';
import { last_copies } from '../../src/app/last_copies';
import { sampleView } from '../browser/fixtures.mjs';

// Group 0: beach.jpg, beach copy.jpg, beach copy 2.jpg (0 to 2), suggesting copy 2 as the most
// recent; group 1: the raw pair (3, 4), suggesting the raw file; group 2: forest.jpg and forest
// sharp.jpg (5, 6), suggesting the sharp one; lone.jpg (7) in no group.
const view = sampleView() as ScanResult;
const path = (i: number) => view.photos[i].path;
const missing = (...gone: number[]): ScanResult => ({
  ...view,
  photos: view.photos.map((p, i) => (gone.includes(i) ? { ...p, missing: true } : p)),
});

// Each whole group as [keeper's name, chosen, why].
function whole(v: ScanResult, batch: number[], choices: KeepChoices = []) {
  return last_copies(v, kept_positions(v, choices), choices, batch.map((i) => v.photos[i])).map((c) => [c.keeper.name, c.chosen, c.why]);
}

describe('the groups a batch would leave with nothing', () => {
  // [what, photos missing, the batch, choices, the whole groups]
  const table: [string, number[], number[], KeepChoices, (string | boolean | null)[][]][] = [
    ['a group with one photo left out stays', [], [0, 1, 5, 7], [], []],
    ['a whole group names its suggestion and why', [], [5, 6, 7], [], [['forest sharp.jpg', false, 'group.why.sharp']]],
    ['the user\'s pick, without a reason', [], [6, 5], [path(5)], [['forest.jpg', true, null]]],
    ['every group whole, in the order of the groups', [], [6, 5, 4, 3], [], [['IMG_0001.CR2', false, 'group.why.raw'], ['forest sharp.jpg', false, 'group.why.sharp']]],
    ['a photo not here does not count as one that stays', [1], [0, 2], [], [['beach copy 2.jpg', false, 'group.why.recent']]],
    ['the suggestion not here: the first one here, with no reason', [2], [0, 1], [], [['beach.jpg', false, null]]],
    ['a group with nothing here is nothing to lose', [3, 4], [3, 4], [], []],
    ['an empty batch', [], [], [], []],
  ];
  it.each(table)('%s', (_, gone, batch, choices, expected) => {
    expect(whole(missing(...gone), batch, choices)).toEqual(expected);
  });

  it('names a photo that two groups keep once, and needs a view', () => {
    const twice: ScanResult = { ...view, groups: [...view.groups, { ...view.groups[2] }] };
    expect(whole(twice, [5, 6])).toEqual([['forest sharp.jpg', false, 'group.why.sharp']]);
    expect(last_copies(null, [], [], [view.photos[0]])).toEqual([]);
  });
});
