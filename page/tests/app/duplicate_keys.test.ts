import { describe, expect, it } from 'vitest';

import type { PhotoGroup } from '../../src/commands';
import { type Cursor, cursor_in_view, duplicate_key } from '../../src/app/duplicate_keys';

// Groups of 3, 2, 4 and 2 members, in answer order.
const group = (n: number): PhotoGroup => ({
  indices: Array.from({ length: n }, (_, i) => i),
  suggested: 0,
  kind: 'exact',
  similarity: 100,
  reason: null,
});
const groups = [group(3), group(2), group(4), group(2)];
const inAnswerOrder = [0, 1, 2, 3];

describe('duplicate_key', () => {
  it('goes up and down in the order shown, starting from the group shown first', () => {
    // On screen: 3, 1, 2, 0.
    const shown = [3, 1, 2, 0];
    const cases: [string, Cursor | null, Cursor][] = [
      ['ArrowRight', null, { group: 3, pos: 1 }],
      ['ArrowDown', null, { group: 1, pos: 0 }],
      ['ArrowDown', { group: 1, pos: 1 }, { group: 2, pos: 0 }],
      ['ArrowDown', { group: 0, pos: 1 }, { group: 0, pos: 0 }],
      ['ArrowUp', { group: 2, pos: 3 }, { group: 1, pos: 0 }],
      ['ArrowUp', { group: 3, pos: 1 }, { group: 3, pos: 0 }],
    ];
    for (const [key, cursor, after] of cases) {
      expect(duplicate_key(key, cursor, groups, shown)?.cursor, `${key} from ${JSON.stringify(cursor)}`).toEqual(after);
    }
  });

  it('moves, keeps, trashes and clears as the key table says', () => {
    const cases: [string, Cursor | null, ReturnType<typeof duplicate_key>][] = [
      ['ArrowRight', null, { cursor: { group: 0, pos: 1 }, prevent: true }],
      ['Enter', null, { cursor: { group: 0, pos: 0 }, keep: { group: 0, pos: 0 }, prevent: true }],
      [' ', { group: 2, pos: 3 }, { cursor: { group: 2, pos: 3 }, keep: { group: 2, pos: 3 }, prevent: true }],
      ['ArrowRight', { group: 0, pos: 2 }, { cursor: { group: 0, pos: 2 }, prevent: true }],
      ['ArrowLeft', { group: 0, pos: 0 }, { cursor: { group: 0, pos: 0 }, prevent: true }],
      ['ArrowDown', { group: 3, pos: 1 }, { cursor: { group: 3, pos: 0 }, prevent: true }],
      ['ArrowUp', { group: 3, pos: 1 }, { cursor: { group: 2, pos: 0 }, prevent: true }],
      ['ArrowUp', { group: 0, pos: 2 }, { cursor: { group: 0, pos: 0 }, prevent: true }],
      ['t', { group: 1, pos: 1 }, { cursor: { group: 1, pos: 1 }, trash: 1, prevent: true }],
      ['T', null, { cursor: { group: 0, pos: 0 }, trash: 0, prevent: true }],
      ['Escape', { group: 1, pos: 0 }, { cursor: null, prevent: false }],
      ['x', { group: 1, pos: 0 }, null],
      ['Tab', null, null],
    ];
    for (const [key, cursor, outcome] of cases) {
      expect(duplicate_key(key, cursor, groups, inAnswerOrder), `${key} from ${JSON.stringify(cursor)}`).toEqual(outcome);
    }
    expect(duplicate_key('ArrowRight', null, [], [])).toBeNull();
  });

  it('leaves Enter and Space to a focused control, and takes its other keys as ever', () => {
    for (const key of ['Enter', ' ']) {
      expect(duplicate_key(key, { group: 1, pos: 1 }, groups, inAnswerOrder, true), key).toBeNull();
    }
    expect(duplicate_key('ArrowRight', null, groups, inAnswerOrder, true)).toEqual({ cursor: { group: 0, pos: 1 }, prevent: true });
    expect(duplicate_key('t', { group: 2, pos: 0 }, groups, inAnswerOrder, true)).toEqual({ cursor: { group: 2, pos: 0 }, trash: 2, prevent: true });
    expect(duplicate_key('Escape', { group: 2, pos: 0 }, groups, inAnswerOrder, true)).toEqual({ cursor: null, prevent: false });
  });

  it('brings a cursor left outside the view back into it before acting', () => {
    // The group shrank from 4 members to 2: Enter keeps its last member, never a position past it.
    const shrunk = [group(3), group(2), group(2)];
    expect(duplicate_key('Enter', { group: 2, pos: 3 }, shrunk, [0, 1, 2])).toEqual({
      cursor: { group: 2, pos: 1 },
      keep: { group: 2, pos: 1 },
      prevent: true,
    });
    // The group is gone: the cursor starts afresh, so ArrowRight never gives position −1.
    const fresh = { cursor: { group: 0, pos: 1 }, prevent: true };
    expect(duplicate_key('ArrowRight', { group: 5, pos: 0 }, shrunk, [0, 1, 2])).toEqual(fresh);
    expect(cursor_in_view({ group: 5, pos: 0 }, shrunk)).toBeNull();
    expect(cursor_in_view({ group: 1, pos: 1 }, shrunk)).toEqual({ group: 1, pos: 1 });
    expect(cursor_in_view({ group: 0, pos: 0 }, [])).toBeNull();
  });
});
