// The page's state as the App holds it. The flows run past renders (a scan, a move), so they read
// the state as it is now through `get`, which reflects every action dispatched so far; the App
// draws the state of the last render.
import { useState } from 'react';

import type { Photo } from '../commands';
import type { PausableDelay } from '../common/timers';

import type { ReturnRecord } from './review_return';
import { reduce, type Action, type ReviewState } from './review_state';

export interface Store {
  get(): ReviewState;
  dispatch(action: Action): void;
}

export function useStore(initial: () => ReviewState): [ReviewState, Store] {
  const [state, setState] = useState(initial);
  const [store] = useState<Store>(() => {
    let current = state;
    return {
      get: () => current,
      dispatch(action) {
        const next = reduce(current, action);
        if (next === current) return;
        current = next;
        setState(next);
      },
    };
  });
  return [state, store];
}

// What the flows share beyond the state: values that only guard or time them, never drawn.
export interface Flow extends Store {
  // The job of the native side that the page follows: written by job_flow.ts alone.
  job: JobTrack;
  // Grows at every regroup: only the answer to the latest one becomes the view.
  regroupToken: number;
  // The photo list of the last answer with photos that became the view, which the native side
  // keeps under the same number: later answers name their photos by place in it. Null after a
  // scan or an import, whose photos it does not describe.
  keptList: KeptList | null;
  // The number the next kept list gets.
  listSerial: number;
  // The time of the toast shown; null while none runs.
  toastTimer: PausableDelay | null;
  // Why the toast's time stands still: a layer covers it, or the focus is on it.
  toastHolds: Set<'covered' | 'focused'>;
  // The moves whose review request came while a toast with Undo showed, by batch: asked once the
  // toast has gone, so that the request never covers Undo.
  reviewWaits: string[];
  // The batches put back since the page started: a move undone before the review prompt would
  // follow it counts as no cleanup.
  putBack: Set<string>;
  // The application last used "To an editor"; kept here as well, for when storage refuses it.
  shareApp: string | null;
  // The review as the user left it before the window loaded the page again, until it is shown
  // again; meanwhile the record stays as it was written.
  returning: ReturnRecord | null;
  // The newest review number an answer or the status named: an answer of an older review is never
  // installed over it.
  review: number;
}

// The native side's one job at a time (a scan, a project opening) as the page follows it.
export interface JobTrack {
  // Grows at every scan start, every Stop and every job the page takes up: a flow whose number is
  // no longer this one was left by the user, and changes nothing more.
  generation: number;
  // The newest job whose end the page has taken in (shown its result or told its failure); the one
  // whose progress it shows, once known; and while it waits to learn that number, the newest job it
  // knew of when it started its own, so that the first progress of a newer job is its own.
  seen: number;
  own: number | null;
  from: number | null;
  // The job the user stopped (by number when known, else the first after `from`), which may still
  // be winding down.
  left: { job: number | null; from: number } | null;
  // The Open dialog's opening of a project runs: a job of the page's own, shown in the dialog.
  opening: boolean;
}

export interface KeptList {
  id: number;
  photos: Photo[];
}

export function flow_of(store: Store, shareApp: string | null, returning: ReturnRecord | null = null): Flow {
  return {
    ...store,
    job: { generation: 0, seen: returning?.job ?? 0, own: null, from: null, left: null, opening: false },
    regroupToken: 0,
    keptList: null,
    listSerial: 0,
    toastTimer: null,
    toastHolds: new Set(),
    reviewWaits: [],
    putBack: new Set(),
    shareApp,
    returning,
    review: 0,
  };
}
