// Every command and event of the native side that the page uses, typed once.
//
// How to use it: import the function named after the command and call it with its argument
// object, e.g. `regroup({ threshold, days: null, withPhotos: true })` answers a `ScanResult`;
// a failure rejects with the command's error text (a string). Events: `on_scan_progress(cb)` and
// the like answer a function that stops listening. Nothing else in the page writes a command
// name, an event name or an argument key; every command the page needs is already here.
// Dialogs, asset URLs, opening addresses and drag and drop are in host.ts.
import { invoke, listen, storageKept, type UnlistenFn } from './host';
import type { Photo as RecordPhoto } from './records';

// ---- records the native side answers (field names as it writes them) ----

// Measurements, BadShot and Colour are made from the native side's record tables.
export type { BadShot, Colour, Measurements } from './records';

// One photo as the native side writes it (made from its record tables), and one thing the page
// alone learns of it: `changed`, set when a move found its file to be another than the one the
// review read, by the scan or by the project opened. Such a photo is still on this computer; it
// is offered for no move until a scan has read it anew.
export type ChangedSince = 'scan' | 'project';
export interface Photo extends RecordPhoto {
  changed?: ChangedSince;
}

export type GroupKind = 'exact' | 'pair' | 'similar';
export type KeepReason = 'library' | 'raw' | 'pixels' | 'sharp' | 'recent' | 'captured' | 'oldest' | 'lossless' | 'present';

export interface PhotoGroup {
  indices: number[]; // positions in the answer's `photos`
  suggested: number; // position within `indices`
  kind: GroupKind;
  similarity: number; // whole percent
  reason: KeepReason | null;
}

export interface ScanResult {
  photos: Photo[];
  groups: PhotoGroup[];
  reclaimable_bytes: number;
  total_files: number;
  // Only in an answer without photos asked with the `listId` of the photo list the page kept:
  // the photos considered, as runs [start, length, start, length, ...] of places in that list,
  // and their blur verdicts [[position, verdict], ...] (every other photo has none).
  places?: number[];
  blur_verdicts?: [number, number][];
  // The number of the review the answer was made from: a later scan or project opening installs a
  // review with a larger one.
  review?: number;
}

// Phase 1 hashing, 2 analysis, 3 refining (during `regroup`) or downloading. `job`: the number of
// the job the progress is of (see `job_status`), null for a regroup of no job and a download.
export interface ScanProgress {
  done: number;
  total: number;
  phase: number;
  job?: number | null;
}

// The one long job the native side runs at a time: a scan of folders, or a project opening, each
// together with the regroup that first shows its review. Jobs are numbered from 1, in order.
export type JobOf = { job: number; kind: 'scan'; folders: string[] } | { job: number; kind: 'project'; path: string };
// The running job, with the figures of its last progress (phase 0: none yet).
export type RunningJob = JobOf & { phase: number; done: number; total: number };
// How a job ended: done, with the review it installed (a project opening's answer beside it) and
// whether the first regroup of that review has answered (`viewed`: the page that asked for it had
// taken in the job's answer), or failed or stopped, with its error text. A job runs until the first
// regroup of its review has answered; while it waits for that regroup, it runs no more and its end
// is the last one.
export type EndedJob = JobOf &
  ({ outcome: 'done'; review: number; summary?: ImportSummary; viewed?: boolean } | { outcome: 'failed' | 'stopped'; error: string });

export interface JobStatus {
  running: RunningJob | null;
  review: number; // the number of the review held, 0 before any
  last: EndedJob | null;
}

export interface DayEntry {
  key: string; // "YYYY-MM-DD", or "" for photos without a date
  count: number;
  bytes: number;
  covers: string[];
}

export interface OfflineSet {
  count: number;
  bytes: number;
}

export interface TrashedPhoto {
  stored_path: string;
  preview: string;
  original: string;
  name: string;
  size: number;
}

// A file or folder a scan could not read, by its path as text, and why: "damaged" (a photo that
// gave no picture: damaged, cut short, or not what its name says), "gone" (a photo the scan found
// that was moved or deleted before it was read: its record is marked missing), "no_permission" (a
// photo the user may not read), "folder_no_permission" (a folder the user may not open, with all
// below it) or "name_not_text" (a photo whose name, or a folder's above it, is not valid UTF-8: the path
// shows U+FFFD for what is not text, and names no file to act on). Other reasons may be added.
export interface UnreadableFile {
  path: string;
  reason: string;
}

export interface TrashBatch {
  batch_id: string;
  when: number; // Unix milliseconds
  photos: TrashedPhoto[];
  bytes: number;
}

// Why a photo stayed out of a move to the trash: its record says it is not on this computer, no
// file is at its path any more, what is there is not a photo file, it is one of the program's own
// files (its cache, a preview, a batch of the trash), it could not be looked at, or it is another
// file than the one scanned (overwritten, or saved over or into while it was moved).
export type Refusal = 'missing' | 'gone' | 'not_a_file' | 'not_a_photo' | 'unreadable' | 'changed';

export interface TrashReceipt {
  batch_id: string; // empty when nothing moved
  count: number; // photos moved
  refused: { path: string; reason: Refusal }[]; // the others, in the order asked
  // A new version of a photo that a failed move could not put back at its name, kept beside it.
  kept_aside?: { path: string; kept_as: string }[];
  // Photos moved whose file dates were not kept, and by which disk: that of the trash, where they
  // went (absent means the same).
  dates_not_kept?: string[];
  dates_not_kept_on?: DatesRefusedOn;
}

// The disk that did not keep a photo's file dates: the one that holds the trash, or the one of the
// photo's own folder.
export type DatesRefusedOn = 'trash' | 'home';

// A move's or a put-back's answer that the native side kept until a page took it: what it was
// asked, and its answer or its error.
export type TrashAnswer =
  | ({ act: 'move'; paths: string[] } & ({ answer: TrashReceipt; error?: undefined } | { error: string }))
  | ({ act: 'put_back'; batch_id: string } & ({ answer: number; error?: undefined } | { error: string }));

// Why a photo stayed in the trash when its batch was put back: another file now stands at its
// place, what the trash holds under its name is not the file it stored (a link, a folder, another
// file), the trash no longer holds it, no space left where it goes back, its folder is gone and
// cannot be made again, or another error of the system, whose message is `detail`.
export type StayReason = 'occupied' | 'not_as_stored' | 'lost' | 'no_space' | 'no_folder' | 'failed';

export interface NotPutBack {
  path: string;
  reason: StayReason;
  detail?: string;
}

// A move that failed after some photos had moved: the failure (as a move that put everything back
// answers it), the batch that holds the photos its roll-back could not bring home and those
// photos, with why each could not go back. When everything went back and only new versions were
// kept aside, `batch_id` is empty and `in_trash` too.
export interface LeftInTrash {
  error: string;
  batch_id: string;
  in_trash: NotPutBack[];
  // New versions kept under a new name beside their photo, as after a move that went through.
  kept_aside?: { path: string; kept_as: string }[];
}

export interface CacheUsage {
  previews_bytes: number;
  previews_files: number;
  scans_bytes: number;
  scans_files: number;
}

export type ExportMode = 'project' | 'thumbnails' | 'originals';

export interface ExportSkipped {
  library: number;
  unsafe_name: number;
  outside_roots: number;
}

// Why a photo is left out of an export: the name of the `ExportSkipped` counter that counts it.
export type LeftOutReason = keyof ExportSkipped;

export interface LeftOutPhoto {
  path: string;
  reason: LeftOutReason;
}

// `photos` counts every file that travels; `unreadable`, those of them that gave no picture.
// `left_out` names the first photos `skipped` counts (at most a hundred), in the review's order.
export interface ExportEstimate {
  photos: number;
  bytes: number;
  skipped: ExportSkipped;
  unreadable?: number;
  left_out?: LeftOutPhoto[];
}

export interface ExportSummary {
  path: string;
  bytes: number;
  photos: number;
  encrypted: boolean;
  skipped: ExportSkipped;
  unreadable?: number;
  left_out?: LeftOutPhoto[];
}

export interface PeekSummary {
  encrypted: boolean;
  has_thumbnails: boolean;
  has_originals: boolean;
  photos: number;
  bytes: number;
}

// Why an original could not be written, when the page can say it in the user's language:
// something other than a folder where its folder goes, no right to write there, a read-only disk,
// a name too long for the disk, a name (its own or its folder's) the disk does not allow, an error
// of the disk, a file at its place that changed while the import read it, or one that already
// stands for another photo of the project.
export type NotRestoredKind =
  | 'folder_blocked'
  | 'denied'
  | 'read_only'
  | 'name_too_long'
  | 'name_refused'
  | 'disk_error'
  | 'changed'
  | 'taken';

// An original the project carries that could not be written: its path below the restore folder,
// the system's reason, and its kind when it is one the page knows.
export interface NotRestored {
  path: string;
  reason: string;
  kind: NotRestoredKind | null;
}

// An original whose own name in the restore folder something else already had: that was left
// untouched, and the photo written beside it. Both full paths.
export interface WrittenBeside {
  existing: string;
  written: string;
}

// Of an import's entries and some of its figures and lists, how many are files that gave no
// picture where they were scanned.
export interface UnreadableEntries {
  files: number;
  relocated: number;
  missing: number;
  restored: number;
  not_restored?: number;
  written_beside?: number;
  same_name?: number;
}

export interface ImportSummary {
  name: string;
  photos: number;
  resolved: number;
  relocated: number;
  missing: number;
  restored: number;
  kept_existing: number;
  // Beside what stood there before the import (another file, a folder).
  written_beside: WrittenBeside[];
  // Beside another photo of the project that has the same name.
  same_name: WrittenBeside[];
  not_restored: NotRestored[];
  encrypted: boolean;
  unreadable?: UnreadableEntries;
}

// Which review page `open_review` opened.
export type ReviewSite = 'store' | 'trustpilot';

// ---- commands ----

// Scanning and cloud-only files
export const scan_folder = (args: { paths: string[] }) => invoke<number>('scan_folder', args);
export const cancel_scan = () => invoke<null>('cancel_scan');
export const offline_set = () => invoke<OfflineSet>('offline_set');
export const download_offline = () => invoke<null>('download_offline');

// Grouping and days
// `listId`: with the photos, the native side keeps the answer's photo list under this number;
// without them, it names the photos by their places in the list it kept under this number.
export const regroup = (args: { threshold: number; days: string[] | null; withPhotos: boolean; listId?: number }) =>
  invoke<ScanResult>('regroup', args);
export const days = () => invoke<DayEntry[]>('days');
export const detail_preview = (args: { path: string }) => invoke<string>('detail_preview', args);

// The Pictures folder
export const default_photos_library_path = () => invoke<string | null>('default_photos_library_path');
export const photos_days = (args: { libraryPath: string; onlyDates: string[] }) => invoke<DayEntry[]>('photos_days', args);
export const include_photos_in_scan = (args: { libraryPath: string; onlyDates: string[] }) =>
  invoke<number>('include_photos_in_scan', args);
export const photos_day_detail = (args: { libraryPath: string; date: string }) => invoke<Photo[]>('photos_day_detail', args);

// Trash
// A failure whose system error names none of the paths (see `error_path`) is the trash folder's
// own: making the batch, writing its list or flushing it.
export const trash_photos = (args: { paths: string[] }) => invoke<TrashReceipt>('trash_photos', args);
export const list_trash = () => invoke<TrashBatch[]>('list_trash');
export const undo_trash = (args: { batchId: string }) => invoke<number>('undo_trash', args);
export const empty_trash = () => invoke<number>('empty_trash');
// The last move's or put-back's answer that no page has taken, once; null when there is none.
export const take_trash_answer = () => invoke<TrashAnswer | null>('take_trash_answer');

// Projects
export const take_pending_project = () => invoke<string | null>('take_pending_project');
export const peek_project = (args: { path: string }) => invoke<PeekSummary>('peek_project', args);
export const import_project = (args: {
  path: string;
  password: string | null;
  searchRoot: string | null;
  restoreRoot: string | null;
}) => invoke<ImportSummary>('import_project', args);
export const export_estimate = (args: { mode: ExportMode }) => invoke<ExportEstimate>('export_estimate', args);
export const export_project = (args: {
  dest: string;
  mode: ExportMode;
  threshold: number;
  name: string;
  password: string | null;
}) => invoke<ExportSummary>('export_project', args);

// The job that runs, the review held and how the last job ended; with `until`, answered once that
// job no longer runs.
export const job_status = (args: { until?: number }) => invoke<JobStatus>('job_status', args);

// Small commands of the shell
export const share_to_app = (args: { appPath: string; paths: string[] }) => invoke<null>('share_to_app', args);
export const cache_usage = () => invoke<CacheUsage>('cache_usage');
export const clear_cache = () => invoke<CacheUsage>('clear_cache');
export const app_version = () => invoke<string>('app_version');
export const open_review = () => invoke<ReviewSite>('open_review');

// ---- what the window says of itself at load ----

// Whether the page's preferences (local storage) outlive this run: false when the window had to
// start with storage of this run only, its data folder being unusable (a file in its place, no
// right to write there).
export const preferences_kept = (): boolean => storageKept();

// ---- events ----

export const on_scan_progress = (cb: (progress: ScanProgress) => void): Promise<UnlistenFn> => listen('scan-progress', cb);
// The number of cloud-only files a scan left out; once per scan, also when 0.
export const on_scan_skipped = (cb: (count: number) => void): Promise<UnlistenFn> => listen('scan-skipped', cb);
// What a completed scan could not read, once per scan, also when there is nothing: the photos
// that gave no picture and those the walk passed over, each with why (see `UnreadableFile`).
export const on_scan_unanalysed = (cb: (files: UnreadableFile[]) => void): Promise<UnlistenFn> =>
  listen('scan-unanalysed', cb);
// `phase` is always 3.
export const on_download_progress = (cb: (progress: ScanProgress) => void): Promise<UnlistenFn> =>
  listen('download-progress', cb);

// The failures the page tells apart, each a fixed text that the native side answers whole and
// never with a path or other words around it: any other failure may name the user's folders,
// whatever words those hold.
export const is_library_error = (error: string) => error === 'library';
export const is_cancelled_error = (error: string) => error === 'cancelled';
// A scan or a project opening asked for while another job runs, or a move to the trash, an Undo,
// a Put back or an emptying sent while a scan or an opening is at its work: nothing of it started.
export const is_busy_error = (error: string) => error === 'busy';
// A password-protected project opened with a wrong password or none (the project file's own
// message for it).
export const is_password_error = (error: string) => error === 'wrong password, or the file has been altered';
// An import whose originals do not fit on the disk; it wrote none of them.
export const is_no_space_error = (error: string) => error.startsWith('not enough space to write the photos into ');
// Why a project file could not be looked into or opened, from the fixed words its error begins
// with: made by a newer version, not to be read by this user, unreadable for another reason
// (`detail` then holds the system's words), damaged, or no project at all (a folder among them).
// Null for any other failure.
export type ProjectFileFailure = 'newer' | 'denied' | 'unreadable' | 'damaged' | 'notProject';
const DAMAGED_PROJECT = [
  'the project header is malformed: ',
  'the project data is malformed: ',
  'the file is damaged and cannot be trusted',
  'the project names a file path that is not safe to use',
  'the file declares more data than is plausible',
  'the project data could not be read',
];
export function project_file_failure(error: string): ProjectFileFailure | null {
  if (error === 'not a Pelvor project file') return 'notProject';
  if (error.startsWith('this project was made by a newer Pelvor')) return 'newer';
  if (DAMAGED_PROJECT.some((words) => error.startsWith(words))) return 'damaged';
  if (error.startsWith('could not open the file: ') || error.startsWith('could not read the file: ')) {
    const code = os_error(error);
    if (code === 13 || code === 1) return 'denied';
    // A folder, a pipe or a device named in place of a file is no project.
    if (code === 21 || code === 22) return 'notProject';
    return 'unreadable';
  }
  return null;
}
// The photos a put-back left in the trash, when its error says so ("not_put_back:" and their
// list); null for any other error, which names no photo.
const NOT_PUT_BACK = 'not_put_back:';
export function not_put_back(error: string): NotPutBack[] | null {
  if (!error.startsWith(NOT_PUT_BACK)) return null;
  try {
    const list: unknown = JSON.parse(error.slice(NOT_PUT_BACK.length));
    if (!Array.isArray(list)) return null;
    return list.filter((e): e is NotPutBack => typeof e?.path === 'string' && typeof e?.reason === 'string');
  } catch {
    return null;
  }
}
// The photos a failed move left in the trash, when its error says so ("left_in_trash:" and the
// object); null for any other error, after which nothing was moved.
const LEFT_IN_TRASH = 'left_in_trash:';
export function left_in_trash(error: string): LeftInTrash | null {
  if (!error.startsWith(LEFT_IN_TRASH)) return null;
  try {
    const left: unknown = JSON.parse(error.slice(LEFT_IN_TRASH.length));
    if (typeof left !== 'object' || left === null) return null;
    const { error: failure, batch_id, in_trash, kept_aside } = left as Partial<LeftInTrash>;
    if (typeof failure !== 'string' || typeof batch_id !== 'string' || !Array.isArray(in_trash)) return null;
    return {
      error: failure,
      batch_id,
      in_trash: in_trash.filter((e): e is NotPutBack => typeof e?.path === 'string' && typeof e?.reason === 'string'),
      kept_aside: (Array.isArray(kept_aside) ? kept_aside : []).filter(
        (k): k is { path: string; kept_as: string } => typeof k?.path === 'string' && typeof k?.kept_as === 'string',
      ),
    };
  } catch {
    return null;
  }
}
// An Empty that deleted some photos for good before it failed ("partly_emptied:" and the object):
// the failure, and how many photos and bytes went; null for any other error, after which the
// trash is as it was.
export interface PartlyEmptied {
  error: string;
  photos: number;
  bytes: number;
}
const PARTLY_EMPTIED = 'partly_emptied:';
export function partly_emptied(error: string): PartlyEmptied | null {
  if (!error.startsWith(PARTLY_EMPTIED)) return null;
  try {
    const told: unknown = JSON.parse(error.slice(PARTLY_EMPTIED.length));
    if (typeof told !== 'object' || told === null) return null;
    const { error: failure, photos, bytes } = told as Partial<PartlyEmptied>;
    if (typeof failure !== 'string' || typeof photos !== 'number' || typeof bytes !== 'number') return null;
    return { error: failure, photos, bytes };
  } catch {
    return null;
  }
}
// The one of `paths` that an error starts with ("<path>: <message>"), the longest where several
// do; undefined when it names none of them.
export function error_path(error: string, paths: readonly string[]): string | undefined {
  return paths.filter((p) => error.startsWith(`${p}: `)).sort((a, b) => b.length - a.length)[0];
}
// The system's error number in a message such as "Permission denied (os error 13)", or null.
export function os_error(error: string): number | null {
  const m = /\(os error (\d+)\)/.exec(error);
  return m ? Number(m[1]) : null;
}
// The count of a stalled download ("stalled:12"), or null for any other error.
export function stalled_count(error: string): number | null {
  const m = /^stalled:(\d+)/.exec(error);
  return m ? Number(m[1]) : null;
}
