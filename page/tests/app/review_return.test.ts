// The review as the user left it, written down for the page that the window loads after the page's
// process ended, and shown again there: what comes back, what is named as lost, and a damaged
// record that brings nothing back.
import { afterEach, describe, expect, it } from 'vitest';

import type { ScanResult } from '../../src/commands';
import '../../src/common/i18n';
import { local_day_key } from '../../src/common/format';
import { resetHostForTests } from '../../src/host';
import { find_overlay } from '../../src/app/overlays';
import { return_record } from '../../src/app/flows';
import { parse_return, type ReturnRecord } from '../../src/app/review_return';
import { initial_state, reduce, type ReviewState } from '../../src/app/review_state';
import { bring_back } from '../../src/app/return_flow';
import { flow_of } from '../../src/app/store';
import { fakeHost } from '../support/fake-host';
import { photo } from '../browser/fixtures.mjs';

const view: ScanResult = {
  photos: [photo('a.jpg'), photo('b.jpg'), photo('c.jpg', { taken: 1714564800 + 86400 * 3 })],
  groups: [{ indices: [0, 1], suggested: 1, kind: 'exact', similarity: 100, reason: null }],
  reclaimable_bytes: 0,
  total_files: 3,
  review: 3,
};
const day = local_day_key(view.photos[0].taken);

afterEach(() => {
  delete window.__PELVOR_HOST__;
  resetHostForTests();
});

describe('the record of the review', () => {
  it('holds the choices, threshold, days, tab and the day grid with its picks, and names what cannot come back', () => {
    const state: ReviewState = {
      ...initial_state(null, true),
      view,
      choices: ['/photos/a.jpg'],
      simThreshold: 20,
      selectedDays: [day],
      tab: 'duplicates',
      dupOrder: 'desc',
      screen: 'trash',
      badShots: [2],
      pictures: { ...initial_state(null, true).pictures, days: [{ key: day, count: 1, bytes: 1, covers: [] }] },
      unanalysed: [{ path: '/photos/cut.jpg', reason: 'damaged' }],
      toast: { batch_id: '7', count: 1 },
      overlays: [
        { kind: 'viewer', indices: [0, 1], at: 0, group: 0 },
        { kind: 'dayGrid', title: 'May 1', photos: view.photos, colourSorted: false, source: { day }, picks: ['/photos/b.jpg'] },
        { kind: 'dayViewer', photos: view.photos, at: 1 },
        { kind: 'trashConfirm', photos: [view.photos[1]] },
      ],
    };
    const record = return_record(state, 5);
    expect(record).toEqual({
      review: 3,
      job: 5,
      choices: ['/photos/a.jpg'],
      threshold: 20,
      days: [day],
      tab: 'duplicates',
      grid: { source: { day }, picks: ['/photos/b.jpg'] },
      trash: true,
      dupOrder: 'desc',
      galleryOrder: 'asc',
      galleryColour: false,
      badShotFilter: 'all',
      unreadable: [{ path: '/photos/cut.jpg', reason: 'damaged' }],
      lost: ['undo', 'viewer', 'dialog', 'selection', 'pictures'],
    });
    expect(parse_return(JSON.stringify(record))).toEqual(record);

    // A toast without Undo (a move that failed) loses nothing; the guide is no part of the review.
    const quiet = return_record({ ...initial_state(null, false), toast: { batch_id: '', count: 0, failure: { name: null, os: null, detail: 'x' } } });
    expect(quiet.lost).toEqual([]);
    expect(quiet.grid).toBeNull();
  });

  const good = return_record({ ...initial_state(null, true), choices: ['/p/a.jpg'] });
  it.each([
    ['no record', null],
    ['not JSON', '{'],
    ['not an object', '[1]'],
    ['a threshold out of range', JSON.stringify({ ...good, threshold: 33 })],
    ['a threshold not whole', JSON.stringify({ ...good, threshold: 2.5 })],
    ['an unknown tab', JSON.stringify({ ...good, tab: 'map' })],
    ['choices not texts', JSON.stringify({ ...good, choices: [1] })],
    ['a review number not whole', JSON.stringify({ ...good, review: 1.5 })],
    ['a job number below 0', JSON.stringify({ ...good, job: -1 })],
    ['an unknown colour', JSON.stringify({ ...good, grid: { source: { colour: 'puce' }, picks: [] } })],
    ['a grid without picks', JSON.stringify({ ...good, grid: { source: { day: '2024-05-01' } } })],
    ['an unknown Gallery order', JSON.stringify({ ...good, galleryOrder: 'up' })],
    ['an unknown Bad Shot filter', JSON.stringify({ ...good, badShotFilter: 'faces' })],
  ])('brings nothing back from %s', (_, text) => {
    expect(parse_return(text)).toBeNull();
  });
});

describe('bringing the review back', () => {
  function setUp(record: ReturnRecord | null, held = 3) {
    const fake = fakeHost({
      days: [{ key: day, count: 2 }],
      regroup: { ...view, review: held },
      list_trash: [],
      job_status: { running: null, review: held, last: null },
    });
    window.__PELVOR_HOST__ = fake.host;
    resetHostForTests();
    let state = initial_state(null, true, 1, record);
    const flow = flow_of({ get: () => state, dispatch: (a) => (state = reduce(state, a)) }, null, record);
    return { flow, fake, state: () => state };
  }

  it('regroups with the threshold and days it had, and opens the tab and the day grid with their picks', async () => {
    const record: ReturnRecord = {
      review: 3,
      job: 0,
      choices: ['/photos/a.jpg'],
      threshold: 17,
      days: [day],
      tab: 'duplicates',
      grid: { source: { day }, picks: ['/photos/a.jpg', '/photos/b.jpg'] },
      trash: false,
      dupOrder: 'desc',
      galleryOrder: 'desc',
      galleryColour: true,
      badShotFilter: 'blur',
      unreadable: [{ path: '/photos/cut.jpg', reason: 'damaged' }],
      lost: ['compare'],
    };
    const f = setUp(record);
    await bring_back(f.flow);
    await Promise.resolve();
    const regroup = f.fake.calls.find((c) => c.cmd === 'regroup');
    expect(regroup?.args).toMatchObject({ threshold: 17, days: [day] });
    const s = f.state();
    expect([s.screen, s.tab, s.dupOrder, s.choices, s.unanalysed]).toEqual([
      'results',
      'duplicates',
      'desc',
      ['/photos/a.jpg'],
      [{ path: '/photos/cut.jpg', reason: 'damaged' }],
    ]);
    expect(s.reloaded).toEqual({ again: false, canShow: false, back: { lost: ['compare'], choices: true } });
    // The other tabs' settings start afresh, as they would on those tabs.
    expect([s.galleryOrder, s.galleryColour, s.badShotFilter]).toEqual(['asc', false, 'all']);
    const grid = find_overlay(s.overlays, 'dayGrid');
    expect(grid?.photos.map((p) => p.name)).toEqual(['a.jpg', 'b.jpg']);
    expect([grid?.source, grid?.picks]).toEqual([{ day }, ['/photos/a.jpg', '/photos/b.jpg']]);
    expect(f.flow.returning).toBeNull();
  });

  it('brings back the Gallery\'s order and view, or the Bad Shot filter, and says "back" of choices only where there were some', async () => {
    const base = return_record({ ...initial_state(null, true), view });
    const gallery = setUp({ ...base, tab: 'days', galleryOrder: 'desc', galleryColour: true });
    await bring_back(gallery.flow);
    expect([gallery.state().tab, gallery.state().galleryOrder, gallery.state().galleryColour]).toEqual(['days', 'desc', true]);
    expect(gallery.state().reloaded?.back).toEqual({ lost: [], choices: false });
    const badShots = setUp({ ...base, tab: 'badshot', badShotFilter: 'underexposed' });
    await bring_back(badShots.flow);
    expect([badShots.state().tab, badShots.state().badShotFilter]).toEqual(['badshot', 'underexposed']);
  });

  it('brings the choices, days and unreadable list back only onto the review they were made on', async () => {
    const record: ReturnRecord = {
      ...return_record({ ...initial_state(null, true), view }),
      choices: ['/photos/a.jpg'],
      days: [day],
      unreadable: [{ path: '/photos/cut.jpg', reason: 'damaged' }],
    };
    const f = setUp(record, 4);
    await bring_back(f.flow);
    expect(f.fake.calls.find((c) => c.cmd === 'regroup')?.args).toMatchObject({ days: null });
    const s = f.state();
    expect([s.screen, s.choices, s.selectedDays, s.unanalysed]).toEqual(['results', [], [], []]);
    expect(s.reloaded).toEqual({ again: false, canShow: false, notBack: true, back: { lost: [], choices: false } });
  });

  it('says nothing came back when the page before left no record', async () => {
    const f = setUp(null);
    await bring_back(f.flow);
    const s = f.state();
    expect([s.screen, s.tab]).toEqual(['results', 'days']);
    expect(s.reloaded).toEqual({ again: false, canShow: false });
  });
});
