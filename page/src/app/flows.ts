// The App's state and the flows that change it: the store, the values the flows keep beside it,
// and what runs by itself (the start-up requests and subscriptions, the delayed regroup).
import { useEffect, useRef, useState } from 'react';

import {
  default_photos_library_path,
  offline_set,
  on_download_progress,
  on_scan_progress,
  on_scan_skipped,
  on_scan_unanalysed,
  preferences_kept,
  take_pending_project,
} from '../commands';
import { GUIDE_SEEN_KEY, LAST_FOLDERS_KEY, SHARE_APP_KEY, parse_last_folders, read_item } from '../common/storage';
import { after } from '../common/timers';
import { REGROUP_DELAY_MS } from '../common/tuning';
import { reload_mark } from '../host';
import { open_project } from './project_flow';
import { find_overlay } from './overlays';
import { LOST_ORDER, read_return, write_return, type Lost, type ReturnRecord } from './review_return';
import { initial_state, type ReviewState } from './review_state';
import { after_reload } from './return_flow';
import { job_seen, take_progress } from './job_flow';
import { as_unreadable } from './unreadable';
import { regroup_or_say } from './view_flow';
import { flow_of, useStore, type Flow } from './store';

export function useFlows(): [ReviewState, Flow] {
  // Only a page loaded again after its process ended takes the review back.
  const [back] = useState(() => (reload_mark === 0 ? null : read_return()));
  const [state, store] = useStore(() =>
    initial_state(
      parse_last_folders(read_item(LAST_FOLDERS_KEY)),
      read_item(GUIDE_SEEN_KEY) === '1',
      reload_mark,
      back,
      preferences_kept(),
    ),
  );
  const [flow] = useState(() => flow_of(store, read_item(SHARE_APP_KEY), back));

  // The review as it is now, for the page that may follow this one; the one that this page has
  // yet to show again stays as written until it is shown, or until the offer to show it is gone.
  const written = useRef<string | null>(null);
  useEffect(() => {
    if (flow.returning !== null && state.reloaded !== null) return;
    written.current = write_return(return_record(state, job_seen(flow), back?.review ?? null), written.current);
  }, [flow, state]);

  // Start-up: none of these waits for another.
  useEffect(() => {
    default_photos_library_path().then(
      (folder) => flow.dispatch({ type: 'pictures', pictures: { folder: folder || null } }),
      () => {},
    );
    const subscriptions = [
      on_download_progress((p) => flow.dispatch({ type: 'cloud', cloud: { download: { done: p.done, total: p.total } } })),
      on_scan_skipped((count) => {
        flow.dispatch({ type: 'cloud', cloud: { skipped: count } });
        if (count > 0) {
          offline_set().then(
            (set) => flow.dispatch({ type: 'cloud', cloud: { skippedBytes: set.bytes } }),
            () => {},
          );
        }
      }),
      on_scan_unanalysed((files) => flow.dispatch({ type: 'unanalysed', files: as_unreadable(files) })),
      on_scan_progress((progress) => take_progress(flow, progress)),
    ].map((s) => s.catch(() => null));
    // A project file named on the command line is offered at once.
    take_pending_project().then(
      (path) => open_project(flow, path ?? ''),
      () => {},
    );
    if (reload_mark !== 0) void after_reload(flow, reload_mark);
    return () => {
      for (const s of subscriptions) s.then((stop) => stop?.()).catch(() => {});
    };
  }, [flow]);

  // On the results screen a threshold change, and every arrival there, regroups after a quiet
  // moment, keeping the photos already shown when their count still matches.
  const { screen, simThreshold } = state;
  useEffect(() => {
    if (screen !== 'results') return;
    return after(REGROUP_DELAY_MS, () => void regroup_or_say(flow, undefined, true));
  }, [flow, screen, simThreshold]);

  return [state, flow];
}

// The layers that stand for nothing of the review itself: a new page shows the guide by its own
// rule, and the review request asks again at its next occasion.
const NOT_REVIEW = new Set(['guide', 'reviewPrompt', 'dayGrid']);

// `broughtBack`: the review of the record this page was loaded with, which the choices it brought
// back belong to until the page holds that review's answer again.
export function return_record(state: ReviewState, jobSeen = 0, broughtBack: number | null = null): ReturnRecord {
  const grid = find_overlay(state.overlays, 'dayGrid');
  const lost = new Set<Lost>();
  if (state.toast?.batch_id) lost.add('undo');
  for (const o of state.overlays) {
    if (NOT_REVIEW.has(o.kind)) continue;
    if (o.kind === 'viewer' || o.kind === 'dayViewer') lost.add('viewer');
    else if (o.kind === 'compare' || o.kind === 'dayCompare') lost.add('compare');
    else lost.add('dialog');
  }
  // Every regroup empties the Bad Shot selection, the one that follows a reload too.
  if (state.badShots.length > 0) lost.add('selection');
  // The Pictures folder's photos are the page's own: the native side keeps none of them.
  if (state.pictures.days.length > 0) lost.add('pictures');
  return {
    review: state.view?.review ?? broughtBack,
    job: jobSeen,
    choices: [...state.choices],
    threshold: state.simThreshold,
    days: [...state.selectedDays],
    tab: state.tab,
    trash: state.screen === 'trash',
    dupOrder: state.dupOrder,
    galleryOrder: state.galleryOrder,
    galleryColour: state.galleryColour,
    badShotFilter: state.badShotFilter,
    unreadable: state.unanalysed.map((f) => ({ ...f })),
    grid: grid?.source ? { source: grid.source, picks: [...(grid.picks ?? [])] } : null,
    lost: LOST_ORDER.filter((l) => lost.has(l)),
  };
}
