// The native side's one job at a time as the page follows it: only its own job's progress shows, a
// refused scan shows the job that runs instead and then that job's result, a page that came back
// after its process ended picks up the job where the native side is, and an older review's answer
// never replaces a newer one.
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { ImportSummary, JobStatus, ScanProgress, ScanResult } from '../../src/commands';
import '../../src/common/i18n';
import { resetHostForTests } from '../../src/host';
import { find_overlay } from '../../src/app/overlays';
import { run_scan, take_progress } from '../../src/app/job_flow';
import { initial_state, reduce, type ReviewState } from '../../src/app/review_state';
import { after_reload } from '../../src/app/return_flow';
import { start_scan } from '../../src/app/scan_flow';
import { undo_from_toast } from '../../src/app/trash_flow';
import { flow_of } from '../../src/app/store';
import { regroup_view } from '../../src/app/view_flow';
import { fakeHost } from '../support/fake-host';
import { photo } from '../browser/fixtures.mjs';

const view: ScanResult = {
  photos: [photo('a.jpg'), photo('b.jpg')],
  groups: [{ indices: [0, 1], suggested: 0, kind: 'exact', similarity: 100, reason: null }],
  reclaimable_bytes: 1,
  total_files: 2,
  review: 2,
};
const summary: ImportSummary = {
  name: 'Trip',
  photos: 2,
  resolved: 1,
  relocated: 1,
  missing: 0,
  restored: 0,
  kept_existing: 0,
  written_beside: [],
  same_name: [],
  not_restored: [],
  encrypted: false,
};

function setUp(answers: Record<string, unknown>, fields: Partial<ReviewState> = {}) {
  const fake = fakeHost({ regroup: view, days: [], list_trash: [], ...answers });
  window.__PELVOR_HOST__ = fake.host;
  resetHostForTests();
  let state: ReviewState = { ...initial_state(null, true), ...fields };
  const flow = flow_of({ get: () => state, dispatch: (a) => (state = reduce(state, a)) }, null);
  return { flow, fake, state: () => state };
}

// The status while job 4 runs, and once it has ended (asked with `until`).
const status = (running: JobStatus['running'], last: JobStatus['last']) => (args: Record<string, unknown>) =>
  (args.until === undefined ? { running, review: 1, last: null } : { running: null, review: 2, last }) satisfies JobStatus;

afterEach(() => {
  delete window.__PELVOR_HOST__;
  resetHostForTests();
  localStorage.clear();
});

describe('progress', () => {
  it('shows only the job the page follows: the first newer job after its start is its own', () => {
    // A scan of its own that has yet to answer, started when job 3 was the newest it knew.
    const f = setUp({ scan_folder: () => new Promise(() => {}) });
    f.flow.job.seen = 3;
    void run_scan(f.flow, ['/mine']);
    const events: [ScanProgress, boolean][] = [
      [{ done: 5, total: 9, phase: 3, job: null }, false], // a regroup of no job
      [{ done: 6, total: 9, phase: 3, job: 3 }, false], // an older job's last events
      [{ done: 1, total: 9, phase: 1, job: 4 }, true], // its own
      [{ done: 7, total: 9, phase: 3, job: 3 }, false],
      [{ done: 2, total: 9, phase: 1, job: 4 }, true],
    ];
    for (const [event, shown] of events) {
      const before = f.state().progress;
      take_progress(f.flow, event);
      expect(f.state().progress === event, JSON.stringify(event)).toBe(shown);
      if (!shown) expect(f.state().progress).toBe(before);
    }
    expect(f.flow.job.own).toBe(4);
  });
});

describe('a scan refused while another job runs', () => {
  it('shows the running scan with its figures, then its results, not a scan of its own', async () => {
    const f = setUp({
      scan_folder: () => Promise.reject('busy'),
      job_status: status(
        { job: 4, kind: 'scan', folders: ['/running'], phase: 2, done: 10, total: 40 },
        { job: 4, kind: 'scan', folders: ['/running'], outcome: 'done', review: 2 },
      ),
    });
    const shown: ReviewState[] = [];
    const refusedWhileShown: number[] = [];
    const dispatch = f.flow.dispatch;
    f.flow.dispatch = (a) => {
      dispatch(a);
      if (a.type === 'jobShown') shown.push(f.state());
      if (a.type === 'refused') refusedWhileShown.push(f.state().refused);
    };
    await start_scan(f.flow, ['/mine']);
    expect(f.state().refused).toBe(0);
    expect(shown.map((s) => [s.screen, s.job, s.progress, s.lastFolders])).toEqual([
      ['scanning', 'scan', { done: 10, total: 40, phase: 2, job: 4 }, ['/running']],
    ]);
    // The word for the folder not added, beside the running scan, until its results.
    expect(refusedWhileShown).toEqual([1]);
    expect(f.fake.calls.filter((c) => c.cmd === 'scan_folder')).toHaveLength(1);
    expect([f.state().screen, f.state().view, f.flow.job.seen]).toEqual(['results', view, 4]);
    expect(localStorage.getItem('pelvor-last-folders')).toBe('["/running"]');
  });

  it('tells a refusing scan that failed meanwhile as a failed scan', async () => {
    const f = setUp({
      scan_folder: () => Promise.reject('busy'),
      job_status: status(
        { job: 4, kind: 'scan', folders: ['/running'], phase: 0, done: 0, total: 0 },
        { job: 4, kind: 'scan', folders: ['/running'], outcome: 'failed', error: 'library' },
      ),
    });
    await start_scan(f.flow, ['/mine']);
    expect([f.state().screen, f.state().error, f.state().view]).toEqual(['home', 'library', null]);
  });
});

describe('a page that came back after its process ended', () => {
  it('shows a project still opening, without Stop, then what the opening found', async () => {
    const f = setUp(
      {
        job_status: status(
          { job: 6, kind: 'project', path: '/p.pelvor', phase: 0, done: 0, total: 0 },
          { job: 6, kind: 'project', path: '/p.pelvor', outcome: 'done', review: 2, summary },
        ),
      },
      initial_state(null, true, 1),
    );
    const shown: ReviewState[] = [];
    const dispatch = f.flow.dispatch;
    f.flow.dispatch = (a) => {
      dispatch(a);
      if (a.type === 'jobShown') shown.push(f.state());
    };
    await after_reload(f.flow, 1);
    expect(shown.map((s) => [s.screen, s.job, s.reloaded])).toEqual([['scanning', 'project', { again: false, canShow: false, job: 'project' }]]);
    expect(f.state().reloaded).toEqual({ again: false, canShow: false, job: undefined });
    const dialog = find_overlay(f.state().overlays, 'openProject');
    expect([f.state().screen, dialog]).toEqual(['home', { kind: 'openProject', path: '/p.pelvor', summary, unasked: true }]);
  });

  it('shows a project in its first regroup with its progress, then its review: never the summary the user had closed', async () => {
    const f = setUp(
      {
        job_status: status(
          { job: 6, kind: 'project', path: '/p.pelvor', phase: 3, done: 1, total: 4 },
          { job: 6, kind: 'project', path: '/p.pelvor', outcome: 'done', review: 2, summary, viewed: true },
        ),
      },
      initial_state(['/old'], true, 1),
    );
    const screens: string[] = [];
    const dispatch = f.flow.dispatch;
    f.flow.dispatch = (a) => {
      dispatch(a);
      if (screens.at(-1) !== f.state().screen) screens.push(f.state().screen);
    };
    await after_reload(f.flow, 1);
    expect(screens).toEqual(['home', 'scanning', 'results']);
    // The notice still says what happened, no longer that the opening runs.
    expect(f.state().reloaded).toEqual({ again: false, canShow: false, job: undefined });
    expect([f.state().view, f.state().lastFolders, f.flow.job.seen]).toEqual([view, null, 6]);
    expect(find_overlay(f.state().overlays, 'openProject')).toBeUndefined();

    // Ended and shown while the page was gone: its review again, without the dialog.
    const ended = setUp(
      { job_status: { running: null, review: 2, last: { job: 6, kind: 'project', path: '/p.pelvor', outcome: 'done', review: 2, summary, viewed: true } } },
      initial_state(null, true, 1),
    );
    await after_reload(ended.flow, 1);
    expect([ended.state().screen, ended.state().view, find_overlay(ended.state().overlays, 'openProject')]).toEqual(['results', view, undefined]);
  });

  it('shows the toast of a move that answered after the page before it had gone, with its Undo', async () => {
    const f = setUp(
      {
        job_status: { running: null, review: 2, last: null },
        days: [{ key: '2024-05-01', count: 2, bytes: 2, covers: [] }],
        take_trash_answer: { act: 'move', paths: ['/a.jpg', '/b.jpg'], answer: { batch_id: '9', count: 2, refused: [] } },
        undo_trash: 2,
      },
      initial_state(null, true, 1),
    );
    await after_reload(f.flow, 1);
    expect(f.state().screen).toBe('results');
    expect(f.state().toast).toMatchObject({ batch_id: '9', count: 2 });
    undo_from_toast(f.flow);
    await vi.waitFor(() => expect(f.fake.calls.filter((c) => c.cmd === 'undo_trash').map((c) => c.args)).toEqual([{ batchId: '9' }]));

    // A put-back that left photos in the trash says so.
    const g = setUp(
      {
        job_status: { running: null, review: 2, last: null },
        days: [{ key: '2024-05-01', count: 2, bytes: 2, covers: [] }],
        take_trash_answer: { act: 'put_back', batch_id: '9', error: 'not_put_back:[{"path":"/a.jpg","reason":"occupied"}]' },
      },
      initial_state(null, true, 1),
    );
    await after_reload(g.flow, 1);
    expect(g.state().toast?.notBack?.photos.map((p) => [p.name, p.reason])).toEqual([['a.jpg', 'occupied']]);
  });

  it('shows the review of a scan that ended while it was gone, and tells one that was stopped', async () => {
    const ended = setUp(
      { job_status: { running: null, review: 2, last: { job: 5, kind: 'scan', folders: ['/a'], outcome: 'done', review: 2 } } },
      initial_state(null, true, 1),
    );
    ended.flow.returning = null;
    await after_reload(ended.flow, 1);
    expect([ended.state().screen, ended.state().view, ended.flow.job.seen]).toEqual(['results', view, 5]);

    const stopped = setUp(
      { job_status: { running: null, review: 1, last: { job: 5, kind: 'scan', folders: ['/a'], outcome: 'stopped', error: 'cancelled' } } },
      initial_state(null, true, 1),
    );
    await after_reload(stopped.flow, 1);
    expect([stopped.state().screen, stopped.state().error]).toEqual(['home', 'stopped']);
  });
});

it('never installs an answer of an older review over a newer one', async () => {
  let answer: ScanResult = view;
  const f = setUp({ regroup: () => answer });
  expect(await regroup_view(f.flow, [])).toEqual(view);
  answer = { ...view, groups: [], review: 1 };
  expect(await regroup_view(f.flow, [])).toBeNull();
  expect(f.state().view).toEqual(view);
});
