// The native side's one job at a time (a scan, or a project opening with the regroup that first
// shows it) as the page follows it: only its own job's progress is shown; a job it did not start
// here (one that outlived the page before this one, or one that refused the page's own) is shown
// from the status the native side answers, then its end is taken in as if the page had followed
// it from the start.
import { is_library_error, job_status, type EndedJob, type RunningJob, type ScanProgress } from '../commands';
import { LAST_FOLDERS_KEY, write_item } from '../common/storage';
import { START_PROGRESS, type ErrorLine } from './review_state';
import { show_scan_result } from './scan_flow';
import type { Flow } from './store';

// A progress event: shown only when it is of the job the page follows. The first event of a job
// newer than any the page knew when it started its own is its own. An event of no job (a regroup
// the user asked for) is never shown; one that names no job at all is of whatever runs.
export function take_progress(flow: Flow, progress: ScanProgress): void {
  const { job } = progress;
  if (job === null) return;
  if (job !== undefined) {
    if (flow.ownJob === null && flow.jobFrom !== null && job > flow.jobFrom) {
      flow.ownJob = job;
      flow.jobFrom = null;
    }
    if (job !== flow.ownJob) return;
  }
  flow.dispatch({ type: 'progress', progress });
}

// The page starts a job of its own, whose number it learns from the job's first progress.
export function await_own_job(flow: Flow): void {
  flow.jobFrom = Math.max(flow.jobSeen, flow.ownJob ?? 0);
  flow.ownJob = null;
}

// The page has taken in the end of the job it followed. When it never learnt that job's number
// (no progress came), the native side names its last job.
export function finish_job(flow: Flow): void {
  const own = flow.ownJob;
  flow.ownJob = null;
  flow.jobFrom = null;
  if (own !== null) {
    flow.jobSeen = Math.max(flow.jobSeen, own);
    return;
  }
  job_status({}).then(
    (s) => {
      flow.jobSeen = Math.max(flow.jobSeen, s.running?.job ?? 0, s.last?.job ?? 0);
    },
    () => {},
  );
}

// Shows the running job on the scanning screen until it ends, then its end. A Stop or another scan
// meanwhile leaves it.
export async function follow_job(flow: Flow, running: RunningJob): Promise<void> {
  const mine = ++flow.scanGeneration;
  flow.ownJob = running.job;
  flow.jobFrom = null;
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
  if (flow.scanGeneration !== mine) return;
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
// have shown it; a project opening's answer as its dialog shows it, whose Close shows the review; a
// failure or a stop is told.
export async function take_ended(flow: Flow, ended: EndedJob, mine: number): Promise<void> {
  if (ended.outcome !== 'done') {
    flow.ownJob = ended.job;
    finish_job(flow);
    flow.dispatch({ type: 'scanEnded', error: told(ended) });
    return;
  }
  if (ended.kind === 'scan') {
    flow.ownJob = ended.job;
    try {
      await show_scan_result(flow, mine);
    } catch {
      if (flow.scanGeneration !== mine) return;
      finish_job(flow);
      flow.dispatch({ type: 'scanEnded', error: 'scan' });
    }
    return;
  }
  // Taken in once the dialog's Close has shown the review (after_import).
  flow.ownJob = null;
  flow.dispatch({ type: 'scanEnded', error: null });
  if (ended.summary) flow.dispatch({ type: 'open', overlay: { kind: 'openProject', path: ended.path, summary: ended.summary } });
}

// A scan or a project opening was refused: another job runs, which the page shows instead; one
// that ended meanwhile shows its end. The job the user stopped is only winding down: once it has
// ended, `retry` asks again for what was refused.
export async function show_running_job(flow: Flow, retry?: () => Promise<void>): Promise<void> {
  const status = await job_status({}).catch(() => null);
  const running = status?.running;
  const left = flow.leftJob;
  if (running && retry && left && (left.job === null ? running.job > left.from : running.job === left.job)) {
    const mine = flow.scanGeneration;
    await job_status({ until: running.job }).catch(() => null);
    flow.leftJob = null;
    if (flow.scanGeneration === mine) return retry();
    return;
  }
  if (running) return follow_job(flow, running);
  const mine = ++flow.scanGeneration;
  if (status?.last && status.last.job > flow.jobSeen) return take_ended(flow, status.last, mine);
  flow.ownJob = null;
  flow.jobFrom = null;
  flow.dispatch({ type: 'scanEnded', error: null });
}
