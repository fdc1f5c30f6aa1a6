// What starts a scan: the folders chosen on the home screen or added in the Folders tab, a scan
// again, a drop on the window, and the cloud-only files downloaded and scanned. The scan itself,
// from its start to its results, is the job's (job_flow.ts).
import { download_offline, stalled_count } from '../commands';
import { error_text } from '../common/errors';
import { LAST_FOLDERS_KEY, write_item } from '../common/storage';
import { openDialog } from '../host';
import { job_runs, refuse_scan, run_scan } from './job_flow';
import type { Flow } from './store';
import { forget_toast } from './trash_flow';

function as_paths(answer: string | string[] | null): string[] {
  if (answer === null) return [];
  return Array.isArray(answer) ? answer : [answer];
}

// A scan of `paths`, unless the list is empty. While a job the page shows runs, no scan starts:
// the page says so beside the job's progress.
export async function start_scan(flow: Flow, paths: string[]): Promise<void> {
  if (paths.length === 0) return;
  if (job_runs(flow)) return refuse_scan(flow, paths.length);
  write_item(LAST_FOLDERS_KEY, JSON.stringify(paths));
  forget_toast(flow);
  flow.keptList = null;
  await run_scan(flow, paths);
}

// Paths dropped on the window: the folders among them are scanned, unless a job runs. Only folders
// can be, so the files of the drop are said to be left out, and a drop of files alone changes
// nothing else: the folders and the results stay as they were. A drop that does not say which
// paths are folders is scanned whole: the scan refuses what is not one.
export function drop_paths(flow: Flow, paths: readonly string[], folders?: readonly boolean[]): void {
  if (paths.length === 0) return;
  const told = Array.isArray(folders) && folders.length === paths.length;
  const scanned = told ? paths.filter((_, i) => folders[i] === true) : [...paths];
  if (scanned.length > 0) void start_scan(flow, scanned);
  // After the scan's start, which forgets an earlier note.
  if (scanned.length < paths.length) flow.dispatch({ type: 'droppedFiles', count: paths.length - scanned.length });
}

export async function choose_folders(flow: Flow): Promise<void> {
  flow.dispatch({ type: 'error', error: null });
  const chosen = as_paths(await openDialog({ directory: true, multiple: true }).catch(() => null));
  if (chosen.length > 0) await start_scan(flow, chosen);
}

export const scan_again = (flow: Flow) => start_scan(flow, flow.get().lastFolders ?? []);

export async function add_folders(flow: Flow): Promise<void> {
  const chosen = as_paths(await openDialog({ directory: true, multiple: true }).catch(() => null));
  if (chosen.length === 0) return;
  await start_scan(flow, [...new Set([...(flow.get().lastFolders ?? []), ...chosen])]);
}

export async function remove_folder(flow: Flow, path: string): Promise<void> {
  const next = (flow.get().lastFolders ?? []).filter((f) => f !== path);
  if (next.length > 0) await start_scan(flow, next);
}

// The cloud-only files a scan left out, downloaded; then the same folders scanned again.
export async function download(flow: Flow): Promise<void> {
  const skipped = flow.get().cloud.skipped;
  flow.dispatch({ type: 'cloud', cloud: { stalled: null, download: { done: 0, total: skipped } } });
  try {
    await download_offline();
    flow.dispatch({ type: 'cloud', cloud: { download: null, skipped: 0 } });
    const folders = flow.get().lastFolders;
    if (folders && folders.length > 0) await start_scan(flow, folders);
  } catch (e) {
    const done = stalled_count(error_text(e));
    flow.dispatch({ type: 'cloud', cloud: { download: null, stalled: done === null ? null : { done, total: skipped } } });
  }
}
