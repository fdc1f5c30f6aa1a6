// The keyboard cursor of the Duplicates tab: where each key moves it and what it does. Up and down
// follow the groups in the order the tab shows them (by date, oldest or newest first), left and
// right the photos within a group.
import type { PhotoGroup } from '../commands';

export interface Cursor {
  group: number;
  pos: number;
}

export interface KeyOutcome {
  cursor: Cursor | null;
  // The photo to keep in a group: kept[group] := pos.
  keep?: Cursor;
  // The group whose members other than its kept one go to the trash confirmation.
  trash?: number;
  // Whether the key's default action is suppressed (Space and the arrows would scroll the page).
  prevent: boolean;
}

// A cursor that still lies in the view, or none: a group that is gone clears it; a position past
// the end of a group that shrank moves back to its last member. Regroups and new scans change the
// groups under a cursor that nothing else moves.
export function cursor_in_view(cursor: Cursor | null, groups: readonly PhotoGroup[]): Cursor | null {
  if (!cursor) return null;
  const members = groups[cursor.group]?.indices.length ?? 0;
  if (cursor.group < 0 || members === 0) return null;
  const pos = Math.min(Math.max(cursor.pos, 0), members - 1);
  return pos === cursor.pos ? cursor : { group: cursor.group, pos };
}

// What `key` does with the groups, shown in the order `shown` (group indices, top first), or null
// for a key the tab does not take (its default action then stays). `onControl`: a button, a link
// or a photo card has the focus. Enter and Space are then that control's own (a button does what
// a click does, a card keeps its own photo): the keep choice changes only by a key aimed at a photo.
export function duplicate_key(
  key: string,
  cursor: Cursor | null,
  groups: readonly PhotoGroup[],
  shown: readonly number[],
  onControl = false,
): KeyOutcome | null {
  if (groups.length === 0 || shown.length === 0) return null;
  if (onControl && (key === 'Enter' || key === ' ')) return null;
  const start = cursor_in_view(cursor, groups) ?? { group: shown[0], pos: 0 };
  const place = Math.max(0, shown.indexOf(start.group));
  const members = groups[start.group].indices.length;
  switch (key) {
    case 'ArrowRight':
      return { cursor: { group: start.group, pos: Math.min(start.pos + 1, members - 1) }, prevent: true };
    case 'ArrowLeft':
      return { cursor: { group: start.group, pos: Math.max(start.pos - 1, 0) }, prevent: true };
    case 'ArrowDown':
      return { cursor: { group: shown[Math.min(place + 1, shown.length - 1)], pos: 0 }, prevent: true };
    case 'ArrowUp':
      return { cursor: { group: shown[Math.max(place - 1, 0)], pos: 0 }, prevent: true };
    case 'Enter':
    case ' ':
      return { cursor: start, keep: start, prevent: true };
    case 't':
    case 'T':
      return { cursor: start, trash: start.group, prevent: true };
    case 'Escape':
      return { cursor: null, prevent: false };
    default:
      return null;
  }
}
