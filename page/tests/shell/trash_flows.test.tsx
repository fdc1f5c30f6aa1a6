// The trash and hand-off flows with a stand-in for the review state: what the browser tests cannot
// reach yet through the page (the review prompt's delay, the hand-off from the Send dialog, the
// after-import view) and the refusal of a group request that would empty the group.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ScanResult } from '../../src/commands';
import { resetHostForTests } from '../../src/host';
import '../../src/shell/i18n';
import { useTrashFlows, type TrashFlows } from '../../src/shell/useTrashFlows';
import type { ReviewFlows } from '../../src/shell/useReviewFlows';
import { fakeHost } from '../support/fake-host';
import { mount } from '../support/mount';
import { photo } from '../browser/fixtures.mjs';

const view: ScanResult = {
  photos: [photo('a.jpg'), photo('b.jpg'), photo('c.jpg', { blur: 0.1 }), photo('d.jpg')],
  groups: [{ indices: [0, 1, 2], suggested: 1, kind: 'exact', similarity: 100, reason: null }],
  reclaimable_bytes: 0,
  total_files: 4,
};

function review(fields: Partial<Record<keyof ReviewFlows, unknown>> = {}) {
  return {
    view,
    kept: [1],
    badShotSelection: [],
    simThreshold: 20,
    blurThreshold: 0.5,
    regroup_view: vi.fn(async () => view),
    setError: vi.fn(),
    setLastFolders: vi.fn(),
    setSelectedDays: vi.fn(),
    setDays: vi.fn(),
    setBlurThreshold: vi.fn(),
    setTab: vi.fn(),
    setScreen: vi.fn(),
    ...fields,
  } as unknown as ReviewFlows;
}

function flows(r: ReviewFlows, answers: Record<string, unknown>, chosen: string | null = null) {
  const fake = fakeHost({ take_pending_project: null, ...answers });
  const dialogs: unknown[] = [];
  fake.host.chooseApp = async (options) => {
    dialogs.push(options);
    return chosen;
  };
  window.__PELVOR_HOST__ = fake.host;
  resetHostForTests();
  const out: { current?: TrashFlows } = {};
  function Probe() {
    out.current = useTrashFlows(r);
    return null;
  }
  mount(<Probe />);
  return { fake, dialogs, get: () => out.current!, commands: () => fake.calls.map((c) => c.cmd).filter((c) => c !== 'take_pending_project') };
}

beforeEach(() => vi.useFakeTimers({ now: 1_772_900_000_000 }));
afterEach(() => {
  vi.useRealTimers();
  delete window.__PELVOR_HOST__;
  resetHostForTests();
  localStorage.clear();
});

describe('after a move', () => {
  it('shows the review prompt 1.5 s after the first cleanup, not after one that moved nothing', async () => {
    const f = flows(review(), { trash_photos: { batch_id: '1', count: 2 }, list_trash: [] });
    await act(() => f.get().move_to_trash(['/photos/a.jpg']));
    expect(f.get().toast).toEqual({ batch_id: '1', count: 2 });
    await act(async () => vi.advanceTimersByTime(1499));
    expect(f.get().reviewPrompt).toBe(false);
    await act(async () => vi.advanceTimersByTime(1));
    expect(f.get().reviewPrompt).toBe(true);
    expect(JSON.parse(localStorage.getItem('pelvor-review')!)).toEqual({ status: 'pending', cleanups: 0, asks: 1, lastAsked: 1_772_900_000_000 });

    const g = flows(review(), { trash_photos: { batch_id: '2', count: 0 }, list_trash: [] });
    localStorage.clear();
    await act(() => g.get().move_to_trash(['/photos/a.jpg']));
    await act(async () => vi.advanceTimersByTime(5000));
    expect(g.get().reviewPrompt).toBe(false);
    expect(localStorage.getItem('pelvor-review')).toBeNull();
  });
});

describe('a group request', () => {
  it.each([
    [[1], ['a.jpg', 'c.jpg']],
    [[0], ['b.jpg', 'c.jpg']],
    // A keep choice that names no member would empty the group: nothing opens.
    [[3], null],
    [[-1], null],
    [[], null],
  ])('with kept %j asks to move %j', (kept, names) => {
    const r = review({ kept });
    const f = flows(r, {});
    act(() => f.get().request_group_trash(0));
    expect(f.get().trashRequest?.map((p) => p.name) ?? null).toEqual(names);
    expect(r.setError).toHaveBeenCalledTimes(names ? 1 : 0);
  });
});

describe('the hand-off to an editor', () => {
  it('asks the application chooser once, remembers the choice, and forgets it when it fails', async () => {
    const r = review();
    let fail = false;
    const f = flows(r, { share_to_app: () => (fail ? Promise.reject('application not found') : null) }, 'org.gimp.GIMP.desktop');
    await act(async () => f.get().hand_off_to_editor());
    // The kept photos: the group's suggested one, the lone one, not the blurry one.
    expect(f.fake.calls.at(-1)).toEqual({
      cmd: 'share_to_app',
      args: { appPath: 'org.gimp.GIMP.desktop', paths: ['/photos/b.jpg', '/photos/d.jpg'] },
    });
    expect(f.dialogs).toEqual([{ title: 'Choose an application' }]);
    expect([localStorage.getItem('pelvor-share-app'), f.get().shareApp]).toEqual(['org.gimp.GIMP.desktop', 'org.gimp.GIMP.desktop']);

    fail = true;
    await act(async () => f.get().hand_off_to_editor());
    expect(f.dialogs.length).toBe(1);
    expect([localStorage.getItem('pelvor-share-app'), f.get().shareApp]).toEqual([null, null]);
    expect(r.setError).toHaveBeenLastCalledWith('share');
  });

  it('hands off to a program remembered by its path without asking', async () => {
    localStorage.setItem('pelvor-share-app', '/usr/bin/editor');
    const f = flows(review(), { share_to_app: null });
    await act(async () => f.get().hand_off_to_editor());
    expect(f.fake.calls.at(-1)?.args).toEqual({ appPath: '/usr/bin/editor', paths: ['/photos/b.jpg', '/photos/d.jpg'] });
    expect(f.dialogs).toEqual([]);
  });

  it.each([[null], ['']])('does nothing when the chooser answers %j', async (answer) => {
    const r = review();
    const f = flows(r, {}, answer);
    await act(async () => f.get().hand_off_to_editor());
    expect(f.commands()).toEqual([]);
    expect(r.setError).toHaveBeenCalledWith(null);
    expect(r.setError).toHaveBeenCalledTimes(1);
  });
});

describe('after an import', () => {
  it('shows the project on the Gallery tab and forgets the last folders', async () => {
    localStorage.setItem('pelvor-last-folders', '["/photos"]');
    const r = review();
    const f = flows(r, { days: [{ key: '2024-05-01', count: 4, bytes: 1, covers: [] }] });
    act(() => f.get().setProjectToOpen('/p.pelvor'));
    await act(() => f.get().after_import({} as never));
    expect(f.get().projectToOpen).toBeNull();
    expect(localStorage.getItem('pelvor-last-folders')).toBeNull();
    expect(r.setLastFolders).toHaveBeenCalledWith(null);
    expect(r.setSelectedDays).toHaveBeenCalledWith([]);
    expect(r.setDays).toHaveBeenCalledWith([{ key: '2024-05-01', count: 4, bytes: 1, covers: [] }]);
    expect(r.regroup_view).toHaveBeenCalledWith(20, []);
    expect(r.setBlurThreshold).toHaveBeenCalledWith(0.1);
    expect([r.setTab, r.setScreen].map((s) => (s as ReturnType<typeof vi.fn>).mock.calls)).toEqual([[['days']], [['results']]]);
  });

  it('stays where it is with the scan error when the regroup fails, days or not', async () => {
    const r = review({ regroup_view: vi.fn(async () => Promise.reject('busy')) });
    const f = flows(r, {});
    await act(() => f.get().after_import({} as never));
    expect(r.setDays).toHaveBeenCalledWith([]);
    expect(r.setError).toHaveBeenCalledWith('scan');
    expect(r.setScreen).not.toHaveBeenCalled();
  });
});
