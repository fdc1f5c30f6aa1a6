// The scan and the day selection: `start_scan` runs one scan from the folders to the results
// screen, guarded by the scan generation against the answers of a scan the user has left (Stop, or
// a newer scan).
import {
  cancel_scan,
  days as list_days,
  download_offline,
  include_photos_in_scan,
  is_busy_error,
  is_cancelled_error,
  is_library_error,
  job_status,
  photos_day_detail,
  photos_days,
  scan_folder,
  stalled_count,
  type DayEntry,
  type Photo,
  type ScanResult,
  type UnreadableFile,
} from '../commands';
import { error_text } from '../common/errors';
import { format_day_title, local_day_key } from '../common/format';
import { current_language, translate } from '../common/i18n';
import { build_colour_cards, type ColourKey } from '../gallery/colours';
import { LAST_FOLDERS_KEY, write_item } from '../common/storage';
import { openDialog } from '../host';
import type { Flow } from './store';
import { await_own_job, finish_job, follow_job, show_running_job, take_ended } from './job_flow';
import { forget_toast, refresh_trash } from './trash_flow';
import { unreadable_paths } from './unreadable';
import { regroup_or_say, regroup_view } from './view_flow';

function as_paths(answer: string | string[] | null): string[] {
  if (answer === null) return [];
  return Array.isArray(answer) ? answer : [answer];
}

// A new result (a scan's, an import's) shown from the Gallery; `sameReview` when it is the review
// the native side already held, brought back after a reload.
export function show_result(flow: Flow, sameReview = false): void {
  flow.dispatch({ type: 'resultShown', sameReview });
}

export async function start_scan(flow: Flow, paths: string[]): Promise<void> {
  if (paths.length === 0) return;
  write_item(LAST_FOLDERS_KEY, JSON.stringify(paths));
  const mine = ++flow.scanGeneration;
  const current = () => flow.scanGeneration === mine;
  forget_toast(flow);
  flow.keptList = null;
  await_own_job(flow);
  flow.dispatch({ type: 'scanStarted', folders: paths });
  try {
    await scan_folder({ paths });
    if (!current()) return;
    await show_scan_result(flow, mine);
  } catch (e) {
    if (!current()) return;
    const text = error_text(e);
    // Another job runs: it is shown instead, and this scan never started.
    if (is_busy_error(text)) return show_running_job(flow, () => start_scan(flow, paths));
    finish_job(flow);
    flow.dispatch({ type: 'scanEnded', error: is_library_error(text) ? 'library' : is_cancelled_error(text) ? null : 'scan' });
  }
}

// A scan's records are in place: its days, the trash and the regroup that first shows its review
// (the last step of its job), then the results. Throws what fails; `mine`, the flow's generation.
export async function show_scan_result(flow: Flow, mine: number): Promise<void> {
  const current = () => flow.scanGeneration === mine;
  flow.dispatch({ type: 'photosRead' });
  flow.dispatch({ type: 'selectedDays', days: [] });
  const found = await list_days().catch((): DayEntry[] => []);
  if (!current()) return;
  flow.dispatch({ type: 'days', days: found });
  await refresh_trash(flow).catch(() => {});
  if (!current()) return;
  // The selection was just emptied: every day, with the photos.
  const answer = await regroup_view(flow, []);
  if (answer === null || !current()) return;
  finish_job(flow);
  show_result(flow);
}

// The review the native side still holds, shown again in a page that the window loaded anew, as
// the user left it when the page before this one wrote down how: nothing when the native side
// holds no photos, or when the user has started a scan meanwhile. The choices, ticked days and
// unreadable list come back only when the native side holds the review they were made on;
// otherwise the notice says they could not.
export async function bring_back(flow: Flow): Promise<void> {
  const mine = flow.scanGeneration;
  const current = () => flow.scanGeneration === mine;
  const [found, status] = await Promise.all([list_days().catch((): DayEntry[] => []), job_status({}).catch(() => null)]);
  if (found.length === 0 || !current()) {
    flow.returning = null;
    return;
  }
  const record = flow.returning;
  if (record !== null) {
    if (status !== null && record.review === status.review) {
      flow.dispatch({ type: 'restored', choices: record.choices, days: record.days, unreadable: record.unreadable });
    } else {
      flow.returning = { ...record, choices: [], days: [], unreadable: [] };
      const reloaded = flow.get().reloaded;
      if (reloaded && (record.choices.length > 0 || record.days.length > 0))
        flow.dispatch({ type: 'reloaded', reloaded: { ...reloaded, notBack: true } });
    }
  }
  flow.dispatch({ type: 'days', days: found });
  refresh_trash(flow).catch(() => {});
  try {
    // The days ticked before, if any: the state took them from the record at load.
    const answer = await regroup_view(flow);
    if (answer !== null && current()) {
      show_result(flow, true);
      return_to_review(flow, answer);
    }
  } catch {
    if (current()) flow.dispatch({ type: 'error', error: 'regroup' });
  }
}

function return_to_review(flow: Flow, view: ScanResult): void {
  const record = flow.returning;
  flow.returning = null;
  if (record === null) return;
  flow.dispatch({ type: 'returned', record });
  if (record.grid === null) return;
  const { source, picks } = record.grid;
  if ('day' in source) void open_day(flow, source.day, picks);
  else {
    const photos = readable_photos(view.photos, flow.get().unanalysed);
    const card = build_colour_cards(photos).find((c) => c.key === source.colour);
    if (card) open_colour(flow, card.key, card.photos, picks);
  }
}

// After the window loaded the page again: a job that still runs is shown until it ends, and one
// that ended while the page was gone shows its end. Otherwise the review comes back at once, unless
// the page's process ended twice within a minute, when whatever ended it may end it again. Then the
// review comes back when the user asks for it.
export async function after_reload(flow: Flow, mark: 1 | 2): Promise<void> {
  const status = await job_status({}).catch(() => null);
  const seen = flow.returning?.job ?? 0;
  // A job whose review is the one the record was written on was seen, whatever job number the
  // page that wrote it had taken in by then.
  const last = status?.last;
  const madeTheRecordsReview = last?.outcome === 'done' && last.review === flow.returning?.review;
  if (status?.running) {
    flow.returning = null;
    const reloaded = flow.get().reloaded;
    if (reloaded) flow.dispatch({ type: 'reloaded', reloaded: { ...reloaded, job: status.running.kind } });
    return follow_job(flow, status.running);
  }
  if (status?.last && status.last.job > seen && !madeTheRecordsReview) {
    flow.returning = null;
    return take_ended(flow, status.last, ++flow.scanGeneration);
  }
  if (mark === 1) return bring_back(flow);
  const found = await list_days().catch((): DayEntry[] => []);
  if (found.length > 0 && flow.get().reloaded !== null) flow.dispatch({ type: 'reloaded', reloaded: { again: true, canShow: true } });
}

export function show_held(flow: Flow): void {
  flow.dispatch({ type: 'reloaded', reloaded: { again: true, canShow: false } });
  void bring_back(flow);
}

export function stop_scan(flow: Flow): void {
  flow.scanGeneration += 1;
  flow.dispatch({ type: 'screen', screen: 'home' });
  // The stop is the user's: the page has taken in how the job ends. Until it has ended, a scan
  // asked for waits for it rather than showing it again.
  flow.leftJob = { job: flow.ownJob, from: flow.jobFrom ?? flow.ownJob ?? flow.jobSeen };
  finish_job(flow);
  cancel_scan().catch(() => {});
}

// Paths dropped on the window, unless a scan runs: the folders among them are scanned. Only
// folders can be, so the files of the drop are said to be left out, and a drop of files alone
// changes nothing else: the folders and the results stay as they were. A drop that does not say
// which paths are folders is scanned whole: the scan refuses what is not one.
export function drop_paths(flow: Flow, paths: readonly string[], folders?: readonly boolean[]): void {
  if (paths.length === 0 || flow.get().screen === 'scanning') return;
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

export function toggle_day(flow: Flow, key: string): Promise<void> {
  const selected = flow.get().selectedDays;
  const next = selected.includes(key) ? selected.filter((k) => k !== key) : [...selected, key];
  flow.dispatch({ type: 'selectedDays', days: next });
  return regroup_or_say(flow, next);
}

export function clear_days(flow: Flow): Promise<void> {
  flow.dispatch({ type: 'selectedDays', days: [] });
  return regroup_or_say(flow, []);
}

// The photos the Gallery shows of the view: all but those the scan could not read, which have
// nothing to show; the very same list when there are none.
export function readable_photos(photos: Photo[], unreadable: readonly UnreadableFile[]): Photo[] {
  const left = unreadable_paths(unreadable);
  if (left.size === 0) return photos;
  return photos.filter((p) => !left.has(p.path));
}

// The day grid of one day: the view's photos of that day, then the Pictures folder's; `picks`, the
// photos already picked in it.
export async function open_day(flow: Flow, key: string, picks: string[] = []): Promise<void> {
  const { view, pictures, unanalysed } = flow.get();
  // The undated card's empty key names no day, so it has no title and no photos to list:
  // nothing opens. A key that cannot be read as a date gives no title either.
  if (!view || key === '') return;
  const title = format_day_title(key, current_language());
  if (!title) return;
  const scanned = readable_photos(view.photos, unanalysed).filter((p) => local_day_key(p.taken) === key);
  let fromPictures: Photo[] = [];
  if (pictures.folder !== null && pictures.days.some((d) => d.key === key)) {
    fromPictures = await photos_day_detail({ libraryPath: pictures.folder, date: key }).catch((): Photo[] => []);
  }
  const all = [...scanned, ...fromPictures];
  if (all.length === 0) return;
  flow.dispatch({ type: 'close', kind: 'viewer' });
  // The Pictures folder's photos were read for the day, never judged against a scan.
  const unjudged = fromPictures.map((p) => p.path);
  flow.dispatch({
    type: 'open',
    overlay: { kind: 'dayGrid', title, photos: all, colourSorted: false, source: { day: key }, picks, unjudged },
  });
}

// The day grid of one colour card.
export function open_colour(flow: Flow, key: ColourKey, photos: Photo[], picks: string[] = []): void {
  const title = translate(`colours.${key}`);
  flow.dispatch({ type: 'open', overlay: { kind: 'dayGrid', title, photos, colourSorted: true, source: { colour: key }, picks } });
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

// The Pictures folder's photos of the scanned days, added to the scan.
export async function include_pictures(flow: Flow): Promise<void> {
  const { pictures, days } = flow.get();
  const libraryPath = pictures.folder;
  if (libraryPath === null || days.length === 0) return;
  flow.dispatch({ type: 'pictures', pictures: { loading: true, phase: 'reading', error: false } });
  const onlyDates = days.map((d) => d.key);
  try {
    const found = await photos_days({ libraryPath, onlyDates });
    flow.dispatch({ type: 'pictures', pictures: { days: found, phase: 'merging' } });
    const merged = await include_photos_in_scan({ libraryPath, onlyDates }).then(
      () => true,
      () => false,
    );
    // The Pictures days are shown all the same; a view that could not follow says so.
    if (merged) await regroup_or_say(flow);
    flow.dispatch({ type: 'pictures', pictures: { included: true } });
  } catch {
    flow.dispatch({ type: 'pictures', pictures: { days: [], error: true } });
  } finally {
    flow.dispatch({ type: 'pictures', pictures: { loading: false, phase: null } });
  }
}
