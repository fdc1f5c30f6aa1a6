// The photo list the page keeps with the native side: a move, a put-back or a day selection brings
// the groups and the places of the photos in that list, not the photos again.
import { afterEach, describe, expect, it } from 'vitest';

import type { ScanResult } from '../../src/commands';
import { resetHostForTests } from '../../src/host';
import { initial_state, reduce, type ReviewState } from '../../src/app/review_state';
import { toggle_day } from '../../src/app/day_flow';
import { photos_from_places, regroup_view } from '../../src/app/view_flow';
import { flow_of } from '../../src/app/store';
import { move_to_trash } from '../../src/app/trash_flow';
import { fakeHost } from '../support/fake-host';
import { photo } from '../browser/fixtures.mjs';

const kept = [photo('a.jpg'), photo('b.jpg', { bad_shot: { blur: 0.4, faces: 1 } }), photo('c.jpg'), photo('d.jpg', { bad_shot: { faces: 2 } })];
const answer = (total: number, places?: number[], blur?: [number, number][]): ScanResult => ({
  photos: [],
  groups: [],
  reclaimable_bytes: 0,
  total_files: total,
  ...(places ? { places, blur_verdicts: blur ?? [] } : {}),
});

describe('photos named by place', () => {
  it('are the kept photos at those places, each with the blur verdict of the answer', () => {
    const photos = photos_from_places(kept, answer(3, [3, 1, 0, 2], [[0, 0.7]]))!;
    expect(photos.map((p) => [p.name, p.bad_shot])).toEqual([
      ['d.jpg', { blur: 0.7, faces: 2 }],
      ['a.jpg', {}],
      ['b.jpg', { faces: 1 }],
    ]);
    // The verdicts in any order.
    const later = photos_from_places(kept, answer(4, [0, 4], [[3, 0.2], [1, 0.6], [0, 0.1]]))!;
    expect(later.map((p) => p.bad_shot.blur)).toEqual([0.1, 0.6, undefined, 0.2]);
    // A photo whose verdicts stand is the very photo the page holds.
    expect(photos_from_places(kept, answer(2, [1, 2], [[0, 0.4]]))![0]).toBe(kept[1]);
  });

  it.each([
    ['no places', answer(4)],
    ['places past the list', answer(2, [3, 2])],
    ['fewer photos than the answer counts', answer(3, [0, 2])],
    ['more photos than it counts', answer(1, [0, 2])],
    ['a start without a length', answer(1, [0])],
  ])('are none with %s', (_, a) => {
    expect(photos_from_places(kept, a)).toBeNull();
  });
});

describe('a regroup with a kept list', () => {
  const full: ScanResult = { ...answer(4), photos: kept };
  function setUp(regroup: (args: Record<string, unknown>) => ScanResult, refused: { path: string; reason: string }[] = []) {
    const fake = fakeHost({ regroup, trash_photos: { batch_id: '1', count: 1, refused }, list_trash: [] });
    window.__PELVOR_HOST__ = fake.host;
    resetHostForTests();
    let state: ReviewState = { ...initial_state(['/photos'], true), simThreshold: 20 };
    const flow = flow_of({ get: () => state, dispatch: (a) => (state = reduce(state, a)) }, null);
    return { flow, state: () => state, regroups: () => fake.calls.filter((c) => c.cmd === 'regroup').map((c) => c.args) };
  }
  afterEach(() => {
    delete window.__PELVOR_HOST__;
    resetHostForTests();
  });

  it('takes the photos from the list after a move and a day selection, and asks for them only when the places do not fit', async () => {
    let next = answer(3, [1, 3]);
    const f = setUp((args) => (args.withPhotos ? full : next));
    await regroup_view(f.flow, []);
    await move_to_trash(f.flow, ['/photos/a.jpg']);
    expect(f.state().view!.photos.map((p) => p.name)).toEqual(['b.jpg', 'c.jpg', 'd.jpg']);
    next = answer(1, [2, 1], [[0, 0.9]]);
    await toggle_day(f.flow, '2024-05-01');
    expect(f.state().view!.photos).toEqual([{ ...kept[2], bad_shot: { blur: 0.9 } }]);
    // A list the native side no longer knows: the answer names no places, and the photos come.
    next = answer(4);
    await toggle_day(f.flow, '2024-05-01');
    expect(f.state().view!.photos).toBe(kept);
    expect(f.regroups()).toEqual([
      { threshold: 20, days: null, withPhotos: true, listId: 1 },
      { threshold: 20, days: null, withPhotos: false, listId: 1 },
      { threshold: 20, days: ['2024-05-01'], withPhotos: false, listId: 1 },
      { threshold: 20, days: null, withPhotos: false, listId: 1 },
      { threshold: 20, days: null, withPhotos: true, listId: 2 },
    ]);
  });

  it('marks a photo a move found gone as not on this computer, and one found changed as changed, at once and for good', async () => {
    // "Gone" says no file of the photo is at its path; "changed" that the file there is not the
    // one reviewed, which is still here; "cannot be looked at" says neither.
    const refused = [
      { path: '/photos/b.jpg', reason: 'gone' },
      { path: '/photos/c.jpg', reason: 'unreadable' },
      { path: '/photos/d.jpg', reason: 'changed' },
    ];
    let atRegroup: [boolean, string | undefined][] = [];
    const f = setUp((args) => {
      atRegroup = f.state().view?.photos.map((p) => [p.missing, p.changed]) ?? [];
      return args.withPhotos ? full : answer(3, [1, 3]);
    }, refused);
    await regroup_view(f.flow, []);
    await move_to_trash(f.flow, ['/photos/a.jpg', '/photos/b.jpg', '/photos/c.jpg', '/photos/d.jpg']);
    expect(atRegroup).toEqual([
      [false, undefined],
      [true, undefined],
      [false, undefined],
      [false, 'scan'],
    ]);
    const marks = () => f.state().view!.photos.map((p) => [p.name, p.missing, p.changed]);
    const marked = [
      ['b.jpg', true, undefined],
      ['c.jpg', false, undefined],
      ['d.jpg', false, 'scan'],
    ];
    expect(marks()).toEqual(marked);
    // The next regroup names the same places in the kept list: still marked.
    await toggle_day(f.flow, '2024-05-01');
    expect(marks()).toEqual(marked);
  });
});
