// The flows on a plain store, against the fake host: what the browser tests cannot reach through
// the page (the review prompt's delay, the hand-off from the Send dialog, the state after an
// import) and the group request under keep choices.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ScanResult } from '../../src/commands';
import '../../src/common/i18n';
import { REVIEW_PROMPT_MS, TOAST_MS } from '../../src/common/tuning';
import { resetHostForTests } from '../../src/host';
import { opening, show_opened_project } from '../../src/app/job_flow';
import { hand_off_to_editor } from '../../src/app/project_flow';
import { initial_state, reduce, type ReviewState } from '../../src/app/review_state';
import { flow_of } from '../../src/app/store';
import { empty_trash, move_to_trash, request_group_trash, restore_batch, undo_from_toast } from '../../src/app/trash_flow';
import { drop_paths, start_scan } from '../../src/app/scan_flow';
import { find_overlay } from '../../src/app/overlays';
import { fakeHost } from '../support/fake-host';
import { photo } from '../browser/fixtures.mjs';

const view: ScanResult = {
  photos: [photo('a.jpg'), photo('b.jpg'), photo('c.jpg', { blur: 0.1 }), photo('d.jpg')],
  groups: [{ indices: [0, 1, 2], suggested: 1, kind: 'exact', similarity: 100, reason: null }],
  reclaimable_bytes: 0,
  total_files: 4,
};

// A flow over a state of its own, with the fake host answering `answers` and its application
// chooser answering `chosen`.
function setUp(answers: Record<string, unknown>, fields: Partial<ReviewState> = {}, chosen: string | null = null) {
  const fake = fakeHost({ regroup: view, ...answers });
  const dialogs: unknown[] = [];
  fake.host.chooseApp = async (options) => {
    dialogs.push(options);
    return chosen;
  };
  window.__PELVOR_HOST__ = fake.host;
  resetHostForTests();
  let state: ReviewState = { ...initial_state(['/photos'], true), view, simThreshold: 20, ...fields };
  const flow = flow_of({ get: () => state, dispatch: (a) => (state = reduce(state, a)) }, localStorage.getItem('pelvor-share-app'));
  return { flow, fake, dialogs, state: () => state, commands: () => fake.calls.map((c) => c.cmd) };
}

beforeEach(() => vi.useFakeTimers({ now: 1_772_900_000_000 }));
afterEach(() => {
  vi.useRealTimers();
  delete window.__PELVOR_HOST__;
  resetHostForTests();
  localStorage.clear();
});

describe('after a move', () => {
  it('shows the review prompt after the first cleanup once its toast has gone, not after one that moved nothing', async () => {
    const f = setUp({ trash_photos: { batch_id: '1', count: 2, refused: [] }, list_trash: [] });
    await move_to_trash(f.flow, ['/photos/a.jpg']);
    expect(f.state().toast).toMatchObject({ batch_id: '1', count: 2, stayed: [] });
    vi.advanceTimersByTime(TOAST_MS - 1);
    expect(find_overlay(f.state().overlays, 'reviewPrompt')).toBeUndefined();
    expect(localStorage.getItem('pelvor-review')).toBeNull();
    vi.advanceTimersByTime(1);
    expect(f.state().toast).toBeNull();
    expect(find_overlay(f.state().overlays, 'reviewPrompt')).toBeDefined();
    // Counted as the prompt comes, when the move still stands.
    expect(JSON.parse(localStorage.getItem('pelvor-review')!)).toEqual({
      status: 'pending',
      cleanups: 0,
      asks: 1,
      lastAsked: 1_772_900_000_000 + TOAST_MS,
    });

    localStorage.clear();
    const g = setUp({ trash_photos: { batch_id: '2', count: 0, refused: [] }, list_trash: [] });
    await move_to_trash(g.flow, ['/photos/a.jpg']);
    vi.advanceTimersByTime(TOAST_MS);
    expect(find_overlay(g.state().overlays, 'reviewPrompt')).toBeUndefined();
    expect(g.state().toast).toBeNull();
    expect(localStorage.getItem('pelvor-review')).toBeNull();
  });

  it.each([
    ['before the prompt would come', 0],
    ['while the prompt waits for the toast', REVIEW_PROMPT_MS + 1000],
  ])('neither counts nor asks after a move undone %s', async (_, wait) => {
    const f = setUp({ trash_photos: { batch_id: '1', count: 2, refused: [] }, undo_trash: null, list_trash: [] });
    await move_to_trash(f.flow, ['/photos/a.jpg']);
    vi.advanceTimersByTime(wait);
    undo_from_toast(f.flow);
    vi.advanceTimersByTime(TOAST_MS * 2);
    expect(find_overlay(f.state().overlays, 'reviewPrompt')).toBeUndefined();
    expect(localStorage.getItem('pelvor-review')).toBeNull();
  });

  it.each([
    ['before the prompt would come', REVIEW_PROMPT_MS - 1],
    ['while the prompt waits for the toast', REVIEW_PROMPT_MS + 1000],
  ])('asks nothing over the next scan when one starts %s', async (_, wait) => {
    const f = setUp({ trash_photos: { batch_id: '1', count: 2, refused: [] }, list_trash: [], scan_folder: () => new Promise(() => {}) });
    await move_to_trash(f.flow, ['/photos/a.jpg']);
    vi.advanceTimersByTime(wait);
    void start_scan(f.flow, ['/more']);
    vi.advanceTimersByTime(TOAST_MS * 2);
    expect(find_overlay(f.state().overlays, 'reviewPrompt')).toBeUndefined();
    expect(localStorage.getItem('pelvor-review')).toBeNull();
  });
});

describe('a move that leaves photos where they were', () => {
  it('names them in the toast, which stays until closed and keeps the Undo of what moved', async () => {
    const refused = [{ path: '/photos/c.jpg', reason: 'gone' }];
    const f = setUp({ trash_photos: { batch_id: '3', count: 1, refused }, list_trash: [] });
    await move_to_trash(f.flow, ['/photos/a.jpg', '/photos/c.jpg']);
    const shown = { batch_id: '3', count: 1, stayed: [{ name: 'c.jpg', reason: 'gone' }] };
    expect(f.state().toast).toMatchObject(shown);
    vi.advanceTimersByTime(TOAST_MS * 2);
    expect(f.state().toast).toMatchObject(shown);
  });

  it('keeps the toast of the move before a move that failed, with its Undo, and says why', async () => {
    let fail = false;
    const move = () => (fail ? Promise.reject('/photos/d.jpg: Permission denied (os error 13)') : { batch_id: '4', count: 2, refused: [] });
    const f = setUp({ trash_photos: move, list_trash: [] });
    await move_to_trash(f.flow, ['/photos/a.jpg', '/photos/c.jpg']);
    fail = true;
    await move_to_trash(f.flow, ['/photos/d.jpg']);
    // Nothing moved, the photo named and why: the count and Undo are still the move's before.
    expect(f.state().toast).toMatchObject({
      batch_id: '4',
      count: 2,
      failure: { name: 'd.jpg', os: 13, detail: '/photos/d.jpg: Permission denied (os error 13)' },
    });
    expect(f.state().error).toBeNull();
    vi.advanceTimersByTime(TOAST_MS * 2);
    expect(f.state().toast).not.toBeNull();
  });
});

describe('a move that fails after photos had moved, some of which could not go back', () => {
  const left = {
    error: '/photos/c.jpg: Input/output error (os error 5)',
    batch_id: '8',
    in_trash: [
      { path: '/photos/a.jpg', reason: 'failed', detail: 'Input/output error (os error 5)' },
      { path: '/photos/b.jpg', reason: 'failed', detail: 'Input/output error (os error 5)' },
    ],
    kept_aside: [{ path: '/photos/b.jpg', kept_as: '/photos/b (2).jpg' }],
  };
  it('names them in a toast that stays, whose Undo puts their batch back into the review', async () => {
    let moved = false;
    const move = () => (moved ? Promise.reject(`left_in_trash:${JSON.stringify(left)}`) : { batch_id: '4', count: 1, refused: [] });
    const f = setUp({ trash_photos: move, undo_trash: 2, list_trash: [] });
    await move_to_trash(f.flow, ['/photos/d.jpg']);
    moved = true;
    await move_to_trash(f.flow, ['/photos/a.jpg', '/photos/b.jpg', '/photos/c.jpg']);
    // Their batch, not the move before's, and what stopped the move.
    expect(f.state().toast).toMatchObject({
      batch_id: '8',
      count: 2,
      failure: { name: 'c.jpg', os: 5, detail: left.error, inTrash: ['a.jpg', 'b.jpg'] },
      keptAside: [{ name: 'b.jpg', keptAs: 'b (2).jpg' }],
    });
    vi.advanceTimersByTime(TOAST_MS * 2);
    expect(f.state().toast).not.toBeNull();
    // Nothing of a cleanup: no review request for a move that failed.
    expect(find_overlay(f.state().overlays, 'reviewPrompt')).toBeUndefined();

    f.fake.calls.length = 0;
    undo_from_toast(f.flow);
    await vi.runAllTimersAsync();
    expect(f.state().toast).toBeNull();
    expect(f.fake.calls[0]).toEqual({ cmd: 'undo_trash', args: { batchId: '8' } });
    expect(f.commands()).toEqual(expect.arrayContaining(['regroup', 'list_trash']));
  });
});

describe('the Gallery', () => {
  it('follows the photos held after a move, an Undo, a Put back and an Empty', async () => {
    const day = (count: number) => [{ key: '2024-05-01', count, bytes: count, covers: [] }];
    const held = [day(3), day(4), day(3), day(4), day(4)];
    const f = setUp({ trash_photos: { batch_id: '5', count: 1, refused: [] }, undo_trash: 1, empty_trash: 0, list_trash: [], days: () => held.shift() });
    const counts = () => f.state().days.map((d) => d.count);
    await move_to_trash(f.flow, ['/photos/a.jpg']);
    expect(counts()).toEqual([3]);
    undo_from_toast(f.flow);
    await vi.waitFor(() => expect(counts()).toEqual([4]));
    await move_to_trash(f.flow, ['/photos/a.jpg']);
    expect(counts()).toEqual([3]);
    restore_batch(f.flow, '5');
    await vi.waitFor(() => expect(counts()).toEqual([4]));
    await empty_trash(f.flow);
    expect(f.fake.calls.filter((c) => c.cmd === 'days')).toHaveLength(5);
  });
});

describe('emptying the trash', () => {
  it('says, until closed, that it failed and why; the trash list follows all the same', async () => {
    const f = setUp({ trash_photos: { batch_id: '5', count: 1, refused: [] }, empty_trash: () => Promise.reject('Permission denied (os error 13)'), list_trash: [] });
    await move_to_trash(f.flow, ['/photos/a.jpg']);
    f.fake.calls.length = 0;
    await empty_trash(f.flow);
    // The move's toast gives way to the failure, which has no Undo.
    expect(f.state().toast).toMatchObject({ batch_id: '', count: 0, emptyFailed: 'Permission denied (os error 13)' });
    expect(f.commands()).toEqual(['empty_trash', 'list_trash', 'days']);
    vi.advanceTimersByTime(TOAST_MS * 2);
    expect(f.state().toast).not.toBeNull();
  });
});

describe('an Undo or a Put back that leaves photos in the trash', () => {
  const occupied = 'not_put_back:[{"path":"/photos/a.jpg","reason":"occupied"},{"path":"/photos/b.jpg","reason":"failed","detail":"Input/output error (os error 5)"}]';
  it.each([
    [
      'names each photo with why',
      occupied,
      {
        photos: [
          { path: '/photos/a.jpg', name: 'a.jpg', reason: 'occupied' },
          { path: '/photos/b.jpg', name: 'b.jpg', reason: 'failed', detail: 'Input/output error (os error 5)' },
        ],
      },
    ],
    ['says so with the system words when it names none', 'No such file or directory (os error 2)', { photos: [], unnamed: 'No such file or directory (os error 2)' }],
  ])('%s, until the note is closed', async (_, error, notBack) => {
    const f = setUp({ trash_photos: { batch_id: '7', count: 2, refused: [] }, undo_trash: () => Promise.reject(error), list_trash: [] });
    await move_to_trash(f.flow, ['/photos/a.jpg', '/photos/b.jpg']);
    undo_from_toast(f.flow);
    await vi.runAllTimersAsync();
    expect(f.state().toast).toMatchObject({ batch_id: '', notBack });
    // The view and the trash list follow all the same.
    expect(f.commands().filter((c) => c === 'list_trash')).toHaveLength(2);
    vi.advanceTimersByTime(TOAST_MS * 2);
    expect(f.state().toast).not.toBeNull();
  });
});

describe('while a scan or a project opening is at its work', () => {
  it('an Undo, a Put back, an emptying and a move say so until closed, keep the Undo shown and change nothing', async () => {
    let busy = false;
    const unless_busy = (answer: unknown) => () => (busy ? Promise.reject('busy') : answer);
    const f = setUp({ trash_photos: unless_busy({ batch_id: '3', count: 2, refused: [] }), undo_trash: unless_busy(2), empty_trash: unless_busy(0), list_trash: [] });
    await move_to_trash(f.flow, ['/photos/a.jpg', '/photos/b.jpg']);
    busy = true;
    f.fake.calls.length = 0;
    const tries: [string, () => Promise<void> | void][] = [
      ['undo_trash', () => undo_from_toast(f.flow)],
      ['undo_trash', () => restore_batch(f.flow, '3')],
      ['empty_trash', () => empty_trash(f.flow)],
      ['trash_photos', () => move_to_trash(f.flow, ['/photos/c.jpg'])],
    ];
    for (const [command, attempt] of tries) {
      await attempt();
      await vi.runAllTimersAsync();
      // Nothing changed, so nothing is asked again; the note stays with the Undo of the move.
      expect(f.commands(), command).toEqual([command]);
      expect(f.state().toast, command).toMatchObject({ batch_id: '3', count: 2, busy: true });
      f.fake.calls.length = 0;
    }
    busy = false;
    undo_from_toast(f.flow);
    await vi.runAllTimersAsync();
    expect(f.fake.calls[0]).toEqual({ cmd: 'undo_trash', args: { batchId: '3' } });
    expect(f.state().toast).toBeNull();
  });
});

describe('a group with a photo that is not on this computer', () => {
  const missing: ScanResult = { ...view, photos: view.photos.map((p) => (p.name === 'c.jpg' ? { ...p, missing: true } : p)) };

  it('never offers it for the trash, nor keeps it', () => {
    const f = setUp({}, { view: missing });
    request_group_trash(f.flow, 0);
    expect(find_overlay(f.state().overlays, 'trashConfirm')?.photos.map((p) => p.name)).toEqual(['a.jpg']);
    f.flow.dispatch({ type: 'keep', group: 0, pos: 2 });
    expect(f.state().choices).toEqual([]);
  });
});

describe('a group request', () => {
  it.each([
    ['the suggestion', [], ['a.jpg', 'c.jpg']],
    ['a photo chosen in the group', ['/photos/a.jpg'], ['b.jpg', 'c.jpg']],
    // A photo chosen where the group had other members is still the one kept here.
    ['a photo chosen in a wider group', ['/photos/z.jpg', '/photos/c.jpg'], ['a.jpg', 'b.jpg']],
    // Chosen in turn where the other was not drawn: the last choice is kept, and neither is offered.
    ['two photos chosen in different narrowings', ['/photos/a.jpg', '/photos/c.jpg'], ['b.jpg']],
  ])('keeping %s asks to move the others', (_, choices, names) => {
    const f = setUp({}, { choices, error: 'share' });
    request_group_trash(f.flow, 0);
    expect(find_overlay(f.state().overlays, 'trashConfirm')?.photos.map((p) => p.name)).toEqual(names);
    expect(f.state().error).toBeNull();
  });
});

describe('the hand-off to an editor', () => {
  it('asks the application chooser once, remembers the choice, and forgets it when it fails', async () => {
    let fail = false;
    const share = () => (fail ? Promise.reject('application not found') : null);
    const f = setUp({ share_to_app: share }, { overlays: [{ kind: 'send' }] }, 'org.gimp.GIMP.desktop');
    hand_off_to_editor(f.flow);
    expect(f.state().overlays).toEqual([]);
    await vi.runAllTimersAsync();
    // The kept photos: the group's suggested one, the lone one, not the blurry one.
    expect(f.fake.calls.at(-1)).toEqual({
      cmd: 'share_to_app',
      args: { appPath: 'org.gimp.GIMP.desktop', paths: ['/photos/b.jpg', '/photos/d.jpg'] },
    });
    expect(f.dialogs).toEqual([{ title: 'Choose an application' }]);
    expect(localStorage.getItem('pelvor-share-app')).toBe('org.gimp.GIMP.desktop');

    fail = true;
    hand_off_to_editor(f.flow);
    await vi.runAllTimersAsync();
    expect(f.dialogs.length).toBe(1);
    expect(localStorage.getItem('pelvor-share-app')).toBeNull();
    expect(f.state().error).toBe('share');
    hand_off_to_editor(f.flow);
    await vi.runAllTimersAsync();
    expect(f.dialogs.length).toBe(2);
  });

  it('leaves out a kept photo that is not on this computer', async () => {
    localStorage.setItem('pelvor-share-app', '/usr/bin/editor');
    const away: ScanResult = { ...view, photos: view.photos.map((p) => (p.name === 'd.jpg' ? { ...p, missing: true } : p)) };
    const f = setUp({ share_to_app: null }, { view: away });
    hand_off_to_editor(f.flow);
    await vi.runAllTimersAsync();
    expect(f.fake.calls.at(-1)?.args).toEqual({ appPath: '/usr/bin/editor', paths: ['/photos/b.jpg'] });
  });

  it('hands over none of the files the scan could not read', async () => {
    localStorage.setItem('pelvor-share-app', '/usr/bin/editor');
    const f = setUp({ share_to_app: null }, { unanalysed: [{ path: '/photos/d.jpg', reason: 'damaged' }] });
    hand_off_to_editor(f.flow);
    await vi.runAllTimersAsync();
    expect(f.fake.calls.at(-1)?.args).toEqual({ appPath: '/usr/bin/editor', paths: ['/photos/b.jpg'] });
  });

  it('hands off to a program remembered by its path without asking', async () => {
    localStorage.setItem('pelvor-share-app', '/usr/bin/editor');
    const f = setUp({ share_to_app: null });
    hand_off_to_editor(f.flow);
    await vi.runAllTimersAsync();
    expect(f.fake.calls.at(-1)?.args).toEqual({ appPath: '/usr/bin/editor', paths: ['/photos/b.jpg', '/photos/d.jpg'] });
    expect(f.dialogs).toEqual([]);
  });

  it.each([[null], ['']])('does nothing when the chooser answers %j', async (answer) => {
    const f = setUp({}, { error: 'share' }, answer);
    hand_off_to_editor(f.flow);
    await vi.runAllTimersAsync();
    expect(f.commands()).toEqual([]);
    expect(f.state().error).toBeNull();
  });
});

describe('a drop', () => {
  const files = (paths: string[], folders?: boolean[]) => ({ paths, folders });
  it.each([
    ['of files alone scans nothing and keeps the folders and the results', files(['/d/a.jpg', '/d/b.txt'], [false, false]), [], 2],
    ['of folders and files scans the folders and says the files were left out', files(['/x', '/d/a.jpg', '/y'], [true, false, true]), [['/x', '/y']], 1],
    ['of folders alone scans them', files(['/x', '/y'], [true, true]), [['/x', '/y']], 0],
    ['that does not say which are folders scans every path', files(['/x', '/d/a.jpg']), [['/x', '/d/a.jpg']], 0],
  ])('%s', async (_name, drop, scans, left) => {
    // A note of an earlier drop goes with the next one; the scan runs on.
    const f = setUp({ scan_folder: () => new Promise(() => {}) }, { screen: 'results', lastFolders: ['/photos'], droppedFiles: 3 });
    drop_paths(f.flow, drop.paths, drop.folders);
    await vi.runAllTimersAsync();
    expect(f.fake.calls.filter((c) => c.cmd === 'scan_folder').map((c) => (c.args as { paths: string[] }).paths)).toEqual(scans);
    const s = f.state();
    expect(s.droppedFiles).toBe(left);
    if (scans.length === 0) expect([s.screen, s.lastFolders, s.view]).toEqual(['results', ['/photos'], view]);
    else expect([s.screen, s.lastFolders]).toEqual(['scanning', scans[0]]);
  });
});

describe('a scan asked for while a job runs', () => {
  it('is refused with a word beside the job, the job and the folders unchanged: a drop during a scan, a drop during an opening', async () => {
    const f = setUp({ scan_folder: () => new Promise(() => {}) });
    await choose_first(f, ['/a']);
    drop_paths(f.flow, ['/x', '/y'], [true, true]);
    expect(f.fake.calls.filter((c) => c.cmd === 'scan_folder')).toHaveLength(1);
    expect([f.state().screen, f.state().job, f.state().refused, f.state().lastFolders]).toEqual(['scanning', 'scan', 2, ['/a']]);

    // The Open dialog's opening is the page's job while it runs; once it has answered, a drop scans.
    const g = setUp({ scan_folder: () => new Promise(() => {}) }, { screen: 'home' });
    opening(g.flow, true);
    drop_paths(g.flow, ['/x'], [true]);
    expect([g.fake.calls.length, g.state().screen, g.state().refused]).toEqual([0, 'home', 1]);
    opening(g.flow, false);
    expect(g.state().refused).toBe(0);
    drop_paths(g.flow, ['/x'], [true]);
    expect(g.fake.calls.map((c) => c.cmd)).toEqual(['scan_folder']);
  });
});

async function choose_first(f: ReturnType<typeof setUp>, paths: string[]) {
  void start_scan(f.flow, paths);
  await vi.runAllTimersAsync();
}

describe('after an import', () => {
  it('shows the project on the Gallery tab and forgets the last folders', async () => {
    localStorage.setItem('pelvor-last-folders', '["/photos"]');
    const days = [{ key: '2024-05-01', count: 4, bytes: 1, covers: [] }];
    const f = setUp({ days }, { overlays: [{ kind: 'openProject', path: '/p.pelvor' }], selectedDays: ['2024-05-03'], tab: 'stats' });
    await show_opened_project(f.flow);
    const s = f.state();
    expect(localStorage.getItem('pelvor-last-folders')).toBeNull();
    expect([s.overlays, s.lastFolders, s.selectedDays, s.days]).toEqual([[], null, [], days]);
    expect(f.fake.calls.filter((c) => c.cmd === 'regroup')).toEqual([{ cmd: 'regroup', args: { threshold: 20, days: null, withPhotos: true, listId: 1 } }]);
    expect([s.tab, s.screen]).toEqual(['days', 'results']);
  });

  it('stays where it is, saying the groups could not follow, when the regroup fails', async () => {
    const f = setUp({ regroup: () => Promise.reject('busy') });
    await show_opened_project(f.flow);
    expect([f.state().days, f.state().error, f.state().screen]).toEqual([[], 'regroup', 'home']);
  });
});
