// The scan and everything that reshapes the view: `regroup_view` is the only way the view changes;
// `start_scan` runs one scan from the folders to the results screen, guarded by the scan generation
// against the answers of a scan the user has left (Stop, or a newer scan).
import {
  cancel_scan,
  days as list_days,
  download_offline,
  include_photos_in_scan,
  is_cancelled_error,
  is_library_error,
  photos_day_detail,
  photos_days,
  regroup,
  scan_folder,
  stalled_count,
  type DayEntry,
  type Photo,
  type ScanResult,
} from '../commands';
import { error_text } from '../common/errors';
import { blur_threshold_from_scores, format_day_title, local_day_key } from '../common/format';
import { current_language } from '../common/i18n';
import { LAST_FOLDERS_KEY, write_item } from '../common/storage';
import { openDialog } from '../host';
import type { Flow } from './store';
import { refresh_trash } from './trash_flow';

function as_paths(answer: string | string[] | null): string[] {
  if (answer === null) return [];
  return Array.isArray(answer) ? answer : [answer];
}

// The photos an answer without photos names by place in the kept list, each with the blur verdict
// the answer gives it (the rest of a photo's verdicts are its own measures, whatever the set); null
// when the places do not fit that list or do not count as many photos as the answer.
export function photos_from_places(kept: readonly Photo[], answer: ScanResult): Photo[] | null {
  const { places, blur_verdicts: verdicts } = answer;
  if (!places || !verdicts || places.length % 2 !== 0) return null;
  const photos: Photo[] = [];
  for (let k = 0; k < places.length; k += 2) {
    const [start, length] = [places[k], places[k + 1]];
    if (start + length > kept.length || photos.length + length > answer.total_files) return null;
    for (let at = start; at < start + length; at++) photos.push(kept[at]);
  }
  if (photos.length !== answer.total_files) return null;
  const blur = new Map(verdicts);
  return photos.map((p, i) => {
    const verdict = blur.get(i);
    if (p.bad_shot.blur === verdict) return p;
    const { blur: _, ...rest } = p.bad_shot;
    return { ...p, bad_shot: verdict === undefined ? rest : { blur: verdict, ...rest } };
  });
}

// Installs a new view at the similarity threshold. `daySet` stands in for the selected days
// (callers that change the selection pass the new one); with `reuse`, the photo list already shown
// is kept when the native side still counts as many photos. Without `reuse`, a page that holds a
// kept list asks for the groups alone and takes the photos from that list; the photos come again
// only when the answer cannot name them all there. Answers the view installed, or null when a
// later regroup was asked for meanwhile: only the latest request is installed.
export async function regroup_view(flow: Flow, daySet?: readonly string[], reuse = false): Promise<ScanResult | null> {
  const token = ++flow.regroupToken;
  const now = flow.get();
  const threshold = now.simThreshold;
  const set = daySet ?? now.selectedDays;
  const days = set.length > 0 ? [...set] : null;
  const shown = now.view?.photos;
  const kept = flow.keptList;
  const latest = () => token === flow.regroupToken;
  const whole = async () => {
    const listId = ++flow.listSerial;
    const full = await regroup({ threshold, days, withPhotos: true, listId });
    if (latest()) flow.keptList = { id: listId, photos: full.photos };
    return full;
  };
  let answer: ScanResult;
  if (reuse && shown !== undefined && shown.length > 0) {
    answer = await regroup({ threshold, days, withPhotos: false });
    if (!latest()) return null;
    if (shown.length === answer.total_files) answer = { ...answer, photos: shown };
    else answer = await whole();
  } else if (kept !== null) {
    const bare = await regroup({ threshold, days, withPhotos: false, listId: kept.id });
    if (!latest()) return null;
    const photos = photos_from_places(kept.photos, bare);
    if (photos !== null) {
      const { places: _p, blur_verdicts: _b, ...rest } = bare;
      answer = { ...rest, photos };
    } else {
      answer = await whole();
    }
  } else {
    answer = await whole();
  }
  if (!latest()) return null;
  flow.dispatch({ type: 'installed', view: answer });
  return answer;
}

// A regroup after a change the user made where they are: its failure says so on that screen.
export function regroup_or_say(flow: Flow, daySet?: readonly string[], reuse = false): Promise<void> {
  return regroup_view(flow, daySet, reuse).then(
    () => {},
    () => flow.dispatch({ type: 'error', error: 'regroup' }),
  );
}

// A new result (a scan's, an import's) shown from the Gallery, with the blur threshold of its photos.
export function show_result(flow: Flow, answer: ScanResult): void {
  const scores = answer.photos.flatMap((p) => (p.blur === null ? [] : [p.blur]));
  flow.dispatch({ type: 'resultShown', blurThreshold: blur_threshold_from_scores(scores) });
}

export async function start_scan(flow: Flow, paths: string[]): Promise<void> {
  if (paths.length === 0) return;
  write_item(LAST_FOLDERS_KEY, JSON.stringify(paths));
  const mine = ++flow.scanGeneration;
  const current = () => flow.scanGeneration === mine;
  flow.toastTimer?.();
  flow.toastTimer = null;
  flow.keptList = null;
  flow.dispatch({ type: 'scanStarted', folders: paths });
  try {
    await scan_folder({ paths });
    if (!current()) return;
    flow.dispatch({ type: 'selectedDays', days: [] });
    const found = await list_days().catch((): DayEntry[] => []);
    if (!current()) return;
    flow.dispatch({ type: 'days', days: found });
    await refresh_trash(flow).catch(() => {});
    if (!current()) return;
    // The selection was just emptied: every day, with the photos.
    const answer = await regroup_view(flow, []);
    if (answer === null || !current()) return;
    show_result(flow, answer);
  } catch (e) {
    if (!current()) return;
    const text = error_text(e);
    flow.dispatch({ type: 'scanEnded', error: is_library_error(text) ? 'library' : is_cancelled_error(text) ? null : 'scan' });
  }
}

export function stop_scan(flow: Flow): void {
  flow.scanGeneration += 1;
  flow.dispatch({ type: 'screen', screen: 'home' });
  cancel_scan().catch(() => {});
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

// The day grid of one day: the view's photos of that day, then the Pictures folder's.
export async function open_day(flow: Flow, key: string): Promise<void> {
  const { view, pictures } = flow.get();
  // The undated card's empty key names no day, so it has no title and no photos to list:
  // nothing opens. A key that cannot be read as a date gives no title either.
  if (!view || key === '') return;
  const title = format_day_title(key, current_language());
  if (!title) return;
  const scanned = view.photos.filter((p) => local_day_key(p.taken) === key);
  let fromPictures: Photo[] = [];
  if (pictures.folder !== null && pictures.days.some((d) => d.key === key)) {
    fromPictures = await photos_day_detail({ libraryPath: pictures.folder, date: key }).catch((): Photo[] => []);
  }
  const all = [...scanned, ...fromPictures];
  if (all.length === 0) return;
  flow.dispatch({ type: 'close', kind: 'viewer' });
  flow.dispatch({ type: 'open', overlay: { kind: 'dayGrid', title, photos: all, colourSorted: false } });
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
