// The photo the user keeps in each duplicate group, remembered by its path. A regroup renumbers
// photos and groups (a narrower day selection, another threshold, a move), so a choice is tied to
// its group's members: it holds in every answer that has a group of exactly those members, and
// anywhere else the group's suggestion stands.
import type { PhotoGroup, ScanResult } from '../commands';

// Members' paths (as a set) -> the path kept among them.
export type KeepChoices = ReadonlyMap<string, string>;

export const NO_CHOICES: KeepChoices = new Map();

// A group's identity: its members' paths, in any order.
export function members_key(group: PhotoGroup, view: ScanResult): string {
  return group.indices
    .map((i) => view.photos[i]?.path ?? '')
    .sort()
    .join('\n');
}

// The position within the group's `indices` of the photo to keep.
export function kept_position(view: ScanResult, choices: KeepChoices, g: PhotoGroup): number {
  const path = choices.size > 0 ? choices.get(members_key(g, view)) : undefined;
  const pos = path === undefined ? -1 : g.indices.findIndex((i) => view.photos[i]?.path === path);
  return pos >= 0 ? pos : g.suggested;
}

// The position of the photo to keep, group by group.
export function kept_positions(view: ScanResult | null, choices: KeepChoices): number[] {
  return view ? view.groups.map((g) => kept_position(view, choices, g)) : [];
}

// The choices with the photo at `pos` of group `group` kept; unchanged for a group or position
// that the view does not have, and for a photo that is not on this computer (there is no file to
// keep, and keeping it would offer the files that are here for the trash).
export function choose(view: ScanResult | null, choices: KeepChoices, group: number, pos: number): KeepChoices {
  const g = view?.groups[group];
  if (!view || !g || !Number.isInteger(pos) || pos < 0 || pos >= g.indices.length) return choices;
  const photo = view.photos[g.indices[pos]];
  if (photo === undefined || photo.missing) return choices;
  return new Map(choices).set(members_key(g, view), photo.path);
}
