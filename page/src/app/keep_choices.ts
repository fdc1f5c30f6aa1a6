// The photos the user chose to keep, remembered by path. A regroup renumbers photos and groups and
// may narrow a group (to the ticked days, to a stricter threshold), so a choice belongs to the
// photo, not to a group: wherever that photo is a member of a group as drawn, it is the group's
// kept photo; a group in which the user chose nothing shows its suggestion.
import type { PhotoGroup, ScanResult } from '../commands';

// Paths the user chose to keep, the latest choice last.
export type KeepChoices = readonly string[];

export const NO_CHOICES: KeepChoices = [];

// Each chosen path with the rank of its choice, for looking members up.
export type ChoiceRanks = ReadonlyMap<string, number>;

export const choice_ranks = (choices: KeepChoices): ChoiceRanks => new Map(choices.map((path, rank) => [path, rank]));

// The position within the group's `indices` of the photo to keep: the member chosen last, else
// the group's suggestion.
export function kept_position(view: ScanResult, ranks: ChoiceRanks, g: PhotoGroup): number {
  let pos = g.suggested;
  let best = -1;
  if (ranks.size === 0) return pos;
  g.indices.forEach((i, at) => {
    const rank = ranks.get(view.photos[i]?.path ?? '');
    if (rank !== undefined && rank > best) [best, pos] = [rank, at];
  });
  return pos;
}

// The position of the photo to keep, group by group.
export function kept_positions(view: ScanResult | null, choices: KeepChoices): number[] {
  if (!view) return [];
  const ranks = choice_ranks(choices);
  return view.groups.map((g) => kept_position(view, ranks, g));
}

// The members of a group that may go to the trash: all but the kept one and any other the user
// chose to keep (kept in a narrower or another grouping of the same photos).
export function trashable_members(view: ScanResult, choices: KeepChoices, g: PhotoGroup): number[] {
  const ranks = choice_ranks(choices);
  const keep = kept_position(view, ranks, g);
  return g.indices.filter((i, pos) => pos !== keep && !ranks.has(view.photos[i]?.path ?? ''));
}

// The choices with the photo at `pos` of group `group` kept, in place of any other member of that
// group; unchanged for a group or position that the view does not have.
export function choose(view: ScanResult | null, choices: KeepChoices, group: number, pos: number): KeepChoices {
  const g = view?.groups[group];
  if (!view || !g || !Number.isInteger(pos) || pos < 0 || pos >= g.indices.length) return choices;
  const path = view.photos[g.indices[pos]]?.path;
  if (path === undefined) return choices;
  const members = new Set(g.indices.map((i) => view.photos[i]?.path));
  return [...choices.filter((p) => !members.has(p)), path];
}
