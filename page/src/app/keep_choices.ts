// The photos the user chose to keep, remembered by path. A regroup renumbers photos and groups and
// may narrow a group (to the ticked days, to a stricter threshold), so a choice belongs to the
// photo, not to a group: wherever that photo is a member of a group as drawn, it is the group's
// kept photo; a group in which the user chose nothing shows its suggestion.
import type { Photo, PhotoGroup, ScanResult } from '../commands';

// Paths the user chose to keep, the latest choice last.
export type KeepChoices = readonly string[];

export const NO_CHOICES: KeepChoices = [];

// Each chosen path with the rank of its choice, for looking members up.
export type ChoiceRanks = ReadonlyMap<string, number>;

export const choice_ranks = (choices: KeepChoices): ChoiceRanks => new Map(choices.map((path, rank) => [path, rank]));

const is_here = (view: ScanResult, i: number) => view.photos[i] !== undefined && !view.photos[i].missing;

// Whether a photo may be offered for a move: it is on this computer, and its file is the one the
// review read.
export const can_move = (p: Photo | undefined) => p !== undefined && !p.missing && p.changed === undefined;

// The position within the group's `indices` of the photo to keep: the member chosen last, else
// the group's suggestion. Only a photo on this computer can be kept: a choice of one that is not
// here counts as no choice, and a suggestion that is not here gives way to the first member that
// is, so that one photo here always stays. A group with none here keeps its suggestion.
export function kept_position(view: ScanResult, ranks: ChoiceRanks, g: PhotoGroup): number {
  let pos = g.suggested;
  let best = -1;
  if (ranks.size > 0) {
    g.indices.forEach((i, at) => {
      const rank = ranks.get(view.photos[i]?.path ?? '');
      if (rank !== undefined && rank > best && is_here(view, i)) [best, pos] = [rank, at];
    });
  }
  if (best < 0 && !is_here(view, g.indices[pos])) {
    const first = g.indices.findIndex((i) => is_here(view, i));
    if (first >= 0) pos = first;
  }
  return pos;
}

// The position of the photo to keep, group by group.
export function kept_positions(view: ScanResult | null, choices: KeepChoices): number[] {
  if (!view) return [];
  const ranks = choice_ranks(choices);
  return view.groups.map((g) => kept_position(view, ranks, g));
}

// The members of a group that may go to the trash: all but the kept one and any other the user
// chose to keep (kept in a narrower or another grouping of the same photos), none that is not on
// this computer (there is no file to move, whatever stands at its path now), and none whose file
// a move found changed (it is not the photo reviewed; a scan reads it anew).
export function trashable_members(view: ScanResult, choices: KeepChoices, g: PhotoGroup): number[] {
  return trashable_in(view, choice_ranks(choices), g);
}

// How many members of each group may go to the trash, group by group: what its trash button counts.
export function trashable_counts(view: ScanResult | null, choices: KeepChoices): number[] {
  if (!view) return [];
  const ranks = choice_ranks(choices);
  return view.groups.map((g) => trashable_in(view, ranks, g).length);
}

function trashable_in(view: ScanResult, ranks: ChoiceRanks, g: PhotoGroup): number[] {
  const keep = kept_position(view, ranks, g);
  return g.indices.filter((i, pos) => pos !== keep && !ranks.has(view.photos[i]?.path ?? '') && can_move(view.photos[i]));
}

// The choices with the photo at `pos` of group `group` kept, in place of any other member of that
// group; unchanged for a group or position that the view does not have, and for a photo that is
// not on this computer (there is no file to keep, and keeping it would offer those here for the
// trash).
export function choose(view: ScanResult | null, choices: KeepChoices, group: number, pos: number): KeepChoices {
  const g = view?.groups[group];
  if (!view || !g || !Number.isInteger(pos) || pos < 0 || pos >= g.indices.length) return choices;
  const photo = view.photos[g.indices[pos]];
  if (photo === undefined || photo.missing) return choices;
  const members = new Set(g.indices.map((i) => view.photos[i]?.path));
  return [...choices.filter((p) => !members.has(p)), photo.path];
}

// The choices of the photos a new result (a scan's, an import's) holds on this computer; the same
// list when it holds them all. A choice of a photo that has gone would otherwise come back to life
// when a later result holds that path again.
export function held_choices(view: ScanResult, choices: KeepChoices): KeepChoices {
  if (choices.length === 0) return choices;
  const here = new Set(view.photos.filter((p) => !p.missing).map((p) => p.path));
  const held = choices.filter((p) => here.has(p));
  return held.length === choices.length ? choices : held;
}
