// The native side's one job at a time (a scan, or a project opening with the regroup that first
// shows it) as the page follows it, from its start to its first view, and what the page shows of
// it: the scanning screen with its progress, the result, or the failure on the home screen. Only
// its own job's progress is shown; a job it did not start here (one that outlived the page before
// this one, or one that refused the page's own) is shown from the status the native side answers,
// then its end is taken in as if the page had followed it from the start. A scan asked for while a
// job runs is refused with a word beside that job's progress. This module alone writes `flow.job`.
import {
  cancel_scan,
  days as list_days,
  is_busy_error,
  is_cancelled_error,
  is_library_error,
  job_status,
  scan_folder,
  type DayEntry,
  type EndedJob,
  type RunningJob,
  type ScanProgress,
} from '../commands';
import { error_text } from '../common/errors';
import { LAST_FOLDERS_KEY, remove_item, write_item } from '../common/storage';
import { START_PROGRESS, type ErrorLine } from './review_state';
import type { Flow } from './store';
import { refresh_trash, regroup_view, show_result } from './view_flow';

// The flow that keeps `mine` is still the one the user waits for.
const current = (flow: Flow, mine: number) => flow.job.generation === mine;

// The page's generation of jobs: a later scan, a Stop or a job taken up makes it another.
export const job_generation = (flow: Flow) => flow.job.generation;

// Whether the page shows a job that runs: a scan or an opening on the scanning screen, or an
// opening in its dialog.
export const job_runs = (flow: Flow) => flow.get().screen === 'scanning' || flow.job.opening;

// A progress event: shown only when it is of the job the page follows. The first event of a job
// newer than any the page knew when it started its own is its own. An event of no job (a regroup
// the user asked for) is never shown; one that names no job at all is of whatever runs.
export function take_progress(flow: Flow, progress: ScanProgress): void {
  const { job } = progress;
  const track = flow.job;
  if (job === null) return;
  if (job !== undefined) {
    if (track.own === null && track.from !== null && job > track.from) {
      track.own = job;
      track.from = null;
    }
    if (job !== track.own) return;
  }
  flow.dispatch({ type: 'progress', progress });
}

// The page starts a job of its own, whose number it learns from the job's first progress.
function await_own_job(flow: Flow): void {
  const track = flow.job;
  track.from = Math.max(track.seen, track.own ?? 0);
  track.own = null;
}

// The page has taken in the end of the job it followed. When it never learnt that job's number
// (no progress came), the native side names its last job.
function finish_job(flow: Flow): void {
  const track = flow.job;
  const own = track.own;
  track.own = null;
  track.from = null;
  if (own !== null) {
    track.seen = Math.max(track.seen, own);
    return;
  }
  job_status({}).then(
    (s) => {
      track.seen = Math.max(track.seen, s.running?.job ?? 0, s.last?.job ?? 0);
    },
    () => {},
  );
}

// The number of the job the page has taken in last: the reload record keeps it.
export const job_seen = (flow: Flow) => flow.job.seen;

// A scan of `paths` from its start to its results. A scan refused because another job runs shows
// that job instead, and says the folders were not added.
export async function run_scan(flow: Flow, paths: string[]): Promise<void> {
  const mine = ++flow.job.generation;
  await_own_job(flow);
  flow.dispatch({ type: 'scanStarted', folders: paths });
  try {
    await scan_folder({ paths });
    if (!current(flow, mine)) return;
    await show_scan_result(flow, mine);
  } catch (e) {
    if (!current(flow, mine)) return;
    const text = error_text(e);
    if (is_busy_error(text)) return show_running_job(flow, paths.length, () => run_scan(flow, paths));
    finish_job(flow);
    flow.dispatch({ type: 'scanEnded', error: is_library_error(text) ? 'library' : is_cancelled_error(text) ? null : 'scan' });
  }
}

// A scan's records are in place: its days, the trash and the regroup that first shows its review
// (the last step of its job), then the results. Throws what fails.
async function show_scan_result(flow: Flow, mine: number): Promise<void> {
  flow.dispatch({ type: 'photosRead' });
  flow.dispatch({ type: 'selectedDays', days: [] });
  const found = await list_days().catch((): DayEntry[] => []);
  if (!current(flow, mine)) return;
  flow.dispatch({ type: 'days', days: found });
  await refresh_trash(flow).catch(() => {});
  if (!current(flow, mine)) return;
  // The selection was just emptied: every day, with the photos.
  const answer = await regroup_view(flow, []);
  if (answer === null || !current(flow, mine)) return;
  finish_job(flow);
  show_result(flow);
}

// An opened project becomes the view, on the Gallery tab; it has no folders of its own. Until the
// regroup that first shows it has answered (the last step of the opening), its progress shows.
// `cameBack`: the page came back after its process ended, and its notice stays.
export async function show_opened_project(flow: Flow, cameBack = false): Promise<void> {
  flow.keptList = null;
  const mine = ++flow.job.generation;
  const reloaded = flow.get().reloaded;
  flow.dispatch({ type: 'imported' });
  if (cameBack && reloaded) flow.dispatch({ type: 'reloaded', reloaded });
  remove_item(LAST_FOLDERS_KEY);
  await_own_job(flow);
  flow.dispatch({ type: 'jobShown', job: 'project', progress: START_PROGRESS });
  flow.dispatch({ type: 'days', days: await list_days().catch((): DayEntry[] => []) });
  try {
    const answer = await regroup_view(flow, []);
    if (answer === null || !current(flow, mine)) return;
    finish_job(flow);
    show_result(flow);
  } catch {
    if (!current(flow, mine)) return;
    finish_job(flow);
    flow.dispatch({ type: 'scanEnded', error: 'regroup' });
  }
}

// The Open dialog opens a project: a job of the page's own until it answers.
export function opening(flow: Flow, running: boolean): void {
  flow.job.opening = running;
  if (!running) flow.dispatch({ type: 'refused', count: 0 });
}

// Folders asked for while a job the page shows runs: none is scanned, and the page says so beside
// the job's progress.
export function refuse_scan(flow: Flow, count: number): void {
  flow.dispatch({ type: 'refused', count });
}

export function stop_scan(flow: Flow): void {
  const track = flow.job;
  track.generation += 1;
  flow.dispatch({ type: 'screen', screen: 'home' });
  // The stop is the user's: the page has taken in how the job ends. Until it has ended, a scan
  // asked for waits for it rather than showing it again.
  track.left = { job: track.own, from: track.from ?? track.own ?? track.seen };
  finish_job(flow);
  cancel_scan().catch(() => {});
}

// Shows the running job on the scanning screen until it ends, then its end. A Stop or another scan
// meanwhile leaves it.
export async function follow_job(flow: Flow, running: RunningJob): Promise<void> {
  const track = flow.job;
  const mine = ++track.generation;
  track.own = running.job;
  track.from = null;
  const progress: ScanProgress =
    running.phase === 0 ? START_PROGRESS : { done: running.done, total: running.total, phase: running.phase, job: running.job };
  if (running.kind === 'scan') {
    write_item(LAST_FOLDERS_KEY, JSON.stringify(running.folders));
    flow.keptList = null;
    flow.dispatch({ type: 'jobShown', job: 'scan', progress, folders: running.folders });
  } else {
    flow.dispatch({ type: 'jobShown', job: 'project', progress });
  }
  const status = await job_status({ until: running.job }).catch(() => null);
  if (!current(flow, mine)) return;
  // The notice no longer speaks of a job that runs.
  const reloaded = flow.get().reloaded;
  if (reloaded?.job) flow.dispatch({ type: 'reloaded', reloaded: { ...reloaded, job: undefined } });
  const ended = status?.last?.job === running.job ? status.last : null;
  if (ended === null) {
    finish_job(flow);
    flow.dispatch({ type: 'scanEnded', error: running.kind === 'scan' ? 'scan' : 'project' });
    return;
  }
  await take_ended(flow, ended, mine);
}

// What the page says of a job that ended without giving it its result.
function told(ended: EndedJob & { outcome: 'failed' | 'stopped' }): ErrorLine {
  if (ended.kind === 'project') return 'project';
  if (ended.outcome === 'stopped') return 'stopped';
  return is_library_error(ended.error) ? 'library' : 'scan';
}

// The end of a job the page did not receive itself: a scan's review is shown as its answer would
// have shown it; a project opening's answer as its dialog shows it, whose Close shows the review,
// unless that review was shown already (the page that asked for it had closed the dialog); a
// failure or a stop is told.
export async function take_ended(flow: Flow, ended: EndedJob, mine = ++flow.job.generation): Promise<void> {
  const track = flow.job;
  if (ended.outcome !== 'done') {
    track.own = ended.job;
    finish_job(flow);
    flow.dispatch({ type: 'scanEnded', error: told(ended) });
    return;
  }
  if (ended.kind === 'scan') {
    track.own = ended.job;
    try {
      await show_scan_result(flow, mine);
    } catch {
      if (!current(flow, mine)) return;
      finish_job(flow);
      flow.dispatch({ type: 'scanEnded', error: 'scan' });
    }
    return;
  }
  if (ended.viewed) {
    track.seen = Math.max(track.seen, ended.job);
    return show_opened_project(flow, true);
  }
  // Taken in once the dialog's Close has shown the review (show_opened_project).
  track.own = null;
  flow.dispatch({ type: 'scanEnded', error: null });
  if (ended.summary) {
    flow.dispatch({ type: 'open', overlay: { kind: 'openProject', path: ended.path, summary: ended.summary, unasked: true } });
  }
}

// A scan of `refused` folders or a project opening was refused: another job runs, which the page
// shows instead, with a word for the folders not added; one that ended meanwhile shows its end.
// The job the user stopped is only winding down: once it has ended, `retry` asks again for what
// was refused.
export async function show_running_job(flow: Flow, refused = 0, retry?: () => Promise<void>): Promise<void> {
  const track = flow.job;
  const status = await job_status({}).catch(() => null);
  const running = status?.running;
  const left = track.left;
  if (running && retry && left && (left.job === null ? running.job > left.from : running.job === left.job)) {
    const mine = track.generation;
    await job_status({ until: running.job }).catch(() => null);
    track.left = null;
    if (current(flow, mine)) return retry();
    return;
  }
  if (running) {
    const followed = follow_job(flow, running);
    if (refused > 0) refuse_scan(flow, refused);
    return followed;
  }
  const mine = ++track.generation;
  if (status?.last && status.last.job > track.seen) return take_ended(flow, status.last, mine);
  track.own = null;
  track.from = null;
  flow.dispatch({ type: 'scanEnded', error: null });
}
