// The review state's reducer as a table of actions and the states they lead to, with the overlay
// stack and the keep choices it is built on, and the name Export suggests.
import { describe, expect, it } from 'vitest';

import type { ScanResult } from '../../src/commands';
import { kept_positions } from '../../src/app/keep_choices';
import { OVERLAY_ORDER, open_overlay, top_overlay, type Overlay } from '../../src/app/overlays';
import { export_name } from '../../src/app/project_flow';
import { initial_state, reduce, type Action, type ReviewState } from '../../src/app/review_state';
import { default_similarity_threshold } from '../../src/common/tuning';
import { photo, sampleView } from '../browser/fixtures.mjs';

const view = sampleView() as ScanResult;
const base: ReviewState = { ...initial_state(['/photos'], true), view, screen: 'results', tab: 'duplicates' };
const viewer: Overlay = { kind: 'viewer', indices: [0, 1, 2], at: 1, group: 0 };
const shrunk: ScanResult = { ...view, groups: [{ ...view.groups[0], indices: [0, 1] }] };
const grid: Overlay = { kind: 'dayGrid', title: 'May 1', photos: [], colourSorted: false };

// The same view with every photo moved one place down the list: indices change, paths do not.
function renumbered(v: ScanResult): ScanResult {
  return {
    ...v,
    photos: [photo('new.jpg'), ...v.photos],
    groups: v.groups.map((g) => ({ ...g, indices: g.indices.map((i) => i + 1) })),
    total_files: v.total_files + 1,
  };
}

describe('reduce', () => {
  it('starts on the home screen at the default threshold, with the guide until it was seen', () => {
    const fresh = initial_state(null, false);
    expect([fresh.screen, fresh.tab, fresh.simThreshold, fresh.overlays]).toEqual(['home', 'days', default_similarity_threshold, [{ kind: 'guide' }]]);
    expect(initial_state(['/a'], true).overlays).toEqual([]);
  });

  // [what, the state before (changed fields), the action, the fields expected after]
  const table: [string, Partial<ReviewState>, Action, Partial<ReviewState>][] = [
    [
      "another tab starts each tab's settings afresh",
      { dupOrder: 'desc', galleryOrder: 'desc', galleryColour: true, badShotFilter: 'blur' },
      { type: 'tab', tab: 'days' },
      { tab: 'days', dupOrder: 'asc', galleryOrder: 'asc', galleryColour: false, badShotFilter: 'all' },
    ],
    [
      'leaving the results for the home screen leaves the review a reload notice speaks of',
      { reloaded: { again: false, canShow: false, back: { lost: [], choices: true } } },
      { type: 'screen', screen: 'home' },
      { screen: 'home', reloaded: null },
    ],
    [
      'the trash screen keeps it',
      { reloaded: { again: false, canShow: false } },
      { type: 'screen', screen: 'trash' },
      { screen: 'trash' },
    ],
    ['the same tab', { dupOrder: 'desc' }, { type: 'tab', tab: 'duplicates' }, { dupOrder: 'desc' }],
    [
      'a scan start closes the layers that show the old view, not the others, and forgets the last count of unread photos',
      {
        overlays: [{ kind: 'settings' }, { kind: 'guide' }, viewer, grid, { kind: 'trashConfirm', photos: [] }, { kind: 'send' }, { kind: 'export', name: 'x' }],
        toast: { batch_id: '1', count: 1 },
        error: 'share',
        unanalysed: [{ path: '/a/x.jpg', reason: 'damaged' }],
      },
      { type: 'scanStarted', folders: ['/a', '/b'] },
      { overlays: [{ kind: 'guide' }], toast: null, error: null, screen: 'scanning', lastFolders: ['/a', '/b'], unanalysed: [] },
    ],
    ['a failed scan goes home with its line', {}, { type: 'scanEnded', error: 'library' }, { screen: 'home', error: 'library' }],
    [
      'a view of the same photos keeps the group layers open and the Bad Shot selection, and ends a regroup error',
      { overlays: [{ kind: 'compare', group: 1 }, viewer, grid], badShots: [5], error: 'regroup' },
      { type: 'installed', view: { ...view } },
      { view: { ...view }, overlays: [{ kind: 'compare', group: 1 }, viewer, grid], badShots: [5], error: null },
    ],
    [
      'a view of other photos empties the Bad Shot selection',
      { badShots: [5] },
      { type: 'installed', view: renumbered(view) },
      { view: renumbered(view), badShots: [] },
    ],
    ['a new view keeps other error lines', { error: 'share' }, { type: 'installed', view }, { error: 'share' }],
    [
      'a new view brings the cursor back into a shrunk group',
      { cursor: { group: 0, pos: 2 } },
      { type: 'installed', view: shrunk },
      { view: shrunk, cursor: { group: 0, pos: 1 } },
    ],
    ['a shown result goes to the Gallery', { screen: 'scanning', dupOrder: 'desc' }, { type: 'resultShown' }, { screen: 'results', tab: 'days', dupOrder: 'asc' }],
    [
      'an import forgets the folders and the day selection, and closes what showed the old view, and forgets the count of unread photos',
      { overlays: [{ kind: 'guide' }, { kind: 'export', name: 'x' }, { kind: 'openProject', path: '/p' }], selectedDays: ['2024-05-01'], unanalysed: [{ path: '/a/x.jpg', reason: 'damaged' }] },
      { type: 'imported' },
      { overlays: [{ kind: 'guide' }], lastFolders: null, selectedDays: [], unanalysed: [] },
    ],
    ['the viewer steps', { overlays: [viewer] }, { type: 'viewerAt', kind: 'viewer', at: 2 }, { overlays: [{ ...viewer, at: 2 }] }],
    ['closing what is not open', { overlays: [viewer] }, { type: 'close', kind: 'send' }, { overlays: [viewer] }],
  ];
  it.each(table)('%s', (_, before, action, after) => {
    const from = { ...base, ...before };
    const to = reduce(from, action);
    expect(to).toEqual({ ...from, ...after, choices: to.choices });
    // The state before is never changed.
    expect(from).toEqual({ ...base, ...before });
  });

  it('remembers a keep choice by path, wherever the photo is a member of the group drawn', () => {
    // A position outside the group chooses nothing.
    expect(reduce(base, { type: 'keep', group: 0, pos: 3 }).choices).toBe(base.choices);
    let s = reduce(base, { type: 'keep', group: 0, pos: 0 });
    expect(kept_positions(s.view, s.choices)).toEqual([0, 0, 1]);
    // Renumbered photos: the same group, the same photo.
    s = reduce(s, { type: 'installed', view: renumbered(view) });
    expect(kept_positions(s.view, s.choices)).toEqual([0, 0, 1]);
    // The group narrowed (a day ticked) with the chosen photo in it: still kept.
    const smaller = { ...view, groups: [{ ...view.groups[0], indices: [0, 1], suggested: 1 }, ...view.groups.slice(1)] };
    s = reduce(s, { type: 'installed', view: smaller });
    expect(kept_positions(s.view, s.choices)).toEqual([0, 0, 1]);
    // Narrowed without it: the suggestion, until the photo is drawn in the group again.
    const without = { ...view, groups: [{ ...view.groups[0], indices: [1, 2], suggested: 1 }, ...view.groups.slice(1)] };
    s = reduce(s, { type: 'installed', view: without });
    expect(kept_positions(s.view, s.choices)).toEqual([1, 0, 1]);
    s = reduce(s, { type: 'installed', view });
    expect(kept_positions(s.view, s.choices)).toEqual([0, 0, 1]);
    // Another photo of the same group takes the choice's place; other groups keep theirs.
    s = reduce(reduce(s, { type: 'keep', group: 1, pos: 1 }), { type: 'keep', group: 0, pos: 2 });
    expect(s.choices).toEqual([view.photos[4].path, view.photos[2].path]);
    expect(kept_positions(s.view, s.choices)).toEqual([2, 1, 1]);
  });
});

it('a shown result forgets the choices of photos it does not hold on this computer', () => {
  let s = reduce(reduce(base, { type: 'keep', group: 0, pos: 0 }), { type: 'keep', group: 1, pos: 1 });
  const reopened = { ...view, photos: view.photos.map((p, i) => (i === 0 ? { ...p, missing: true } : p)) };
  s = reduce(reduce(s, { type: 'installed', view: reopened }), { type: 'resultShown' });
  expect(s.choices).toEqual([view.photos[4].path]);
  expect(kept_positions(s.view, s.choices)).toEqual([2, 1, 1]);
});

it('the review a reload brings back keeps its choices, also of photos its ticked days leave out', () => {
  let s = reduce(reduce(base, { type: 'keep', group: 0, pos: 0 }), { type: 'keep', group: 1, pos: 1 });
  const before = s.choices;
  const narrowed = { ...view, photos: view.photos.slice(1), groups: [] };
  s = reduce(reduce(s, { type: 'installed', view: narrowed }), { type: 'resultShown', sameReview: true });
  expect(s.choices).toEqual(before);
});

describe('the viewer and the compare view over a new view', () => {
  const compare: Overlay = { kind: 'compare', group: 1 };
  const badShotViewer: Overlay = { kind: 'viewer', indices: [5, 0, 3], at: 1, group: null };
  const after = (overlays: Overlay[], next: ScanResult) => reduce({ ...base, overlays }, { type: 'installed', view: next }).overlays;
  // Groups 0 and 2 swapped, every photo one place down, the beach copy shown by the viewer gone.
  const moved = renumbered(view);
  [moved.groups[0], moved.groups[2]] = [moved.groups[2], moved.groups[0]];
  const gone = { ...moved, groups: moved.groups.map((g) => ({ ...g, indices: g.indices.filter((i) => i !== 2) })) };
  const table: [string, Overlay[], ScanResult, Overlay[]][] = [
    ['the same view: as they were', [compare, viewer], { ...view, groups: view.groups.map((g) => ({ ...g })) }, [compare, viewer]],
    [
      'photos and groups renumbered: on the same photos, in the group that holds them now',
      [compare, viewer, grid],
      moved,
      [{ kind: 'compare', group: 1 }, { kind: 'viewer', indices: [1, 2, 3], at: 1, group: 2 }, grid],
    ],
    [
      'the list of Bad Shot photos: those still there, on the same photo',
      [badShotViewer],
      { ...moved, photos: moved.photos.filter((p) => p.name !== 'IMG_0001.CR2') },
      [{ kind: 'viewer', indices: [5, 1], at: 1, group: null }],
    ],
    ['the photo shown no longer in any group: the viewer closes, Compare stays', [compare, viewer], gone, [compare]],
    ['the photo shown no longer in the view: the viewer closes', [badShotViewer], { ...view, photos: view.photos.slice(1) }, []],
    ['no member of the group compared left in a group: Compare closes', [compare], { ...view, groups: [view.groups[0]] }, []],
  ];
  it.each(table)('%s', (_, overlays, next, expected) => {
    expect(after(overlays, next)).toEqual(expected);
  });
});

describe('the overlay stack', () => {
  it('keeps its entries in drawing order, one of each kind, whatever order they open in', () => {
    let stack: Overlay[] = [];
    for (const o of [grid, { kind: 'openProject', path: '/p' }, { kind: 'guide' }, viewer, { ...viewer, at: 2 }] as Overlay[]) {
      stack = open_overlay(stack, o);
    }
    expect(stack.map((o) => o.kind)).toEqual(['guide', 'viewer', 'dayGrid', 'openProject']);
    expect(stack[1]).toEqual({ ...viewer, at: 2 });
    expect(top_overlay(stack)).toEqual({ kind: 'openProject', path: '/p' });
    expect(OVERLAY_ORDER.length).toBe(13);
  });
});

describe('export_name', () => {
  it.each([
    [['/a/b'], 'b'],
    [['/a/b/'], 'b'],
    [['C:\\Photos\\2024\\'], '2024'],
    [['/'], 'pelvor-project'],
    [[''], 'pelvor-project'],
    [['/a', '/b'], 'pelvor-project'],
    [[], 'pelvor-project'],
    [null, 'pelvor-project'],
  ])('%j gives %s', (folders, name) => {
    expect(export_name(folders)).toBe(name);
  });
});
