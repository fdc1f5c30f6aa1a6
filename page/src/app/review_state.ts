// The page's state in one value, changed only by `reduce`: a pure function of the state and one
// action. The flows ask the native side and report what happened as actions; the screens draw the
// state.
import type {
  ChangedSince,
  DatesRefusedOn,
  DayEntry,
  NotPutBack,
  Photo,
  Refusal,
  ScanProgress,
  ScanResult,
  TrashBatch,
  UnreadableFile,
} from '../commands';
import type { ReloadMark } from '../host';
import type { DayOrder } from '../gallery/day_cards';
import type { BadShotFilter } from '../review/badshot';
import type { DateOrder } from '../review/duplicates';
import { default_similarity_threshold } from '../common/tuning';
import { cursor_in_view, type Cursor } from './duplicate_keys';
import { choose, held_choices, NO_CHOICES, type KeepChoices } from './keep_choices';
import { close_overlay, find_overlay, open_overlay, update_overlay, without_the_view, type Overlay } from './overlays';
import type { Lost, ReturnRecord } from './review_return';
import type { Tab } from './tabs';

export type Screen = 'home' | 'scanning' | 'results' | 'trash';
export { TABS, type Tab } from './tabs';
// The error line. "regroup": the view could not be brought up to date after a change the user
// made (a move, the slider, the day selection, an include, an import). A move that fails says so
// in the toast, where the user acted.
// "stopped" and "project": a scan that was stopped, or a project that could not be opened, while
// the page was gone (told by the page that came back).
export type ErrorLine = 'scan' | 'library' | 'share' | 'regroup' | 'stopped' | 'project' | null;
// What the scanning screen shows the progress of: a scan, with Stop, or a project opening.
export type JobKind = 'scan' | 'project';
export type PicturesPhase = 'reading' | 'merging' | null;

export interface Figures {
  done: number;
  total: number;
}

// The user's Pictures folder and what the Gallery shows of it.
export interface Pictures {
  folder: string | null;
  days: DayEntry[];
  loading: boolean;
  phase: PicturesPhase;
  included: boolean;
  error: boolean;
}

// Files a scan left out because they are only in the cloud, and their download.
export interface Cloud {
  skipped: number;
  skippedBytes: number;
  download: Figures | null;
  stalled: Figures | null;
}

// What the page says once after the window loaded it again because its process had ended; after
// a second end within a minute the review comes back only when asked for (`canShow` while it can).
// Once the review is back as the user left it, `back` says so, whether with choices the user had
// made, and what could not come back; `notBack` when the choices and days were made on another
// review than the one held now. `job`: the job that was still running when the page came back.
export interface Reloaded {
  again: boolean;
  canShow: boolean;
  back?: { lost: Lost[]; choices: boolean };
  notBack?: boolean;
  job?: JobKind;
}

// Why a move failed, in words the page has: the photo it stopped at, if it names one, the
// system's error number, and the system's own message beside them.
export interface MoveFailure {
  name: string | null;
  os: number | null;
  detail: string;
  // The names of the photos that had already moved and could not go back: they are in the trash.
  inTrash?: string[];
}

// The note after a move, an Undo or a Put back. `batch_id` and `count`: the batch that Undo puts
// back and how many photos it moved (no Undo without a batch). A move may leave photos where they
// were (`stayed`), or fail (`failure`): when it moved nothing, `count` is that of the move before
// it, whose Undo still stands; when photos stayed in the trash, `batch_id` and `count` are theirs.
// An Undo or a Put back may leave photos in the trash (`notBack`, with `unnamed` when the answer
// names none), and emptying the trash may fail (`emptyFailed`, the system's message), after it
// deleted some photos for good (`emptied`, how many). Any of these, and photos whose file dates
// were not kept, keeps the note up until it is dismissed.
export interface Toast {
  batch_id: string;
  count: number;
  stayed?: { name: string; reason: Refusal }[];
  failure?: MoveFailure;
  notBack?: { photos: (NotPutBack & { name: string })[]; unnamed?: string };
  // New versions kept under a new name beside their photo, and the photos whose file dates were
  // not kept, by file name, with the disk that did not keep them.
  keptAside?: { name: string; keptAs: string }[];
  datesNotKept?: string[];
  datesNotKeptOn?: DatesRefusedOn;
  emptyFailed?: string;
  emptied?: number;
  // A move, an Undo, a Put back or an emptying answered that a scan or a project opening is at its
  // work: nothing changed, and the Undo shown before stays.
  busy?: boolean;
  // Grows with every note shown, so that each one is new to the page (it takes the focus).
  serial?: number;
}
export interface ReviewState {
  screen: Screen;
  tab: Tab;
  progress: ScanProgress;
  // The job whose progress the scanning screen shows, and the folders asked to be scanned while it
  // runs, which were not added (0: none).
  job: JobKind;
  refused: number;
  // The last regroup answer installed; never cleared.
  view: ScanResult | null;
  choices: KeepChoices;
  // The Bad Shot tab's selection, photo indices in the order they were selected.
  badShots: number[];
  // Day keys in the order they were selected (the order `regroup` receives them).
  selectedDays: string[];
  simThreshold: number;
  // The Duplicates tab's date order, the Gallery's order and colour view, and the Bad Shot filter;
  // each as it starts again whenever another tab is chosen.
  dupOrder: DateOrder;
  galleryOrder: DayOrder;
  galleryColour: boolean;
  badShotFilter: BadShotFilter;
  cursor: Cursor | null;
  error: ErrorLine;
  overlays: Overlay[];
  lastFolders: string[] | null;
  days: DayEntry[];
  pictures: Pictures;
  cloud: Cloud;
  // What the last scan could not read, with why.
  unanalysed: readonly UnreadableFile[];
  // Photos a move found changed since the review read them, by path: marked in every view until
  // a scan or an import reads the photos anew.
  changed: readonly string[];
  trashBatches: TrashBatch[];
  toast: Toast | null;
  dropping: boolean;
  // Dropped files that are not folders, left out of the drop: the page says so until closed.
  droppedFiles: number;
  reloaded: Reloaded | null;
  // The note that the page's preferences last only this run, until it is closed.
  storageNotice: boolean;
}

export const START_PROGRESS: ScanProgress = { done: 0, total: 0, phase: 1 };

// The tabs' own settings, and what each starts with.
export type TabSettings = Pick<ReviewState, 'dupOrder' | 'galleryOrder' | 'galleryColour' | 'badShotFilter'>;
const TAB_SETTINGS: TabSettings = { dupOrder: 'asc', galleryOrder: 'asc', galleryColour: false, badShotFilter: 'all' };

// `reload`: how the window loaded the page; `back`: the review as it was before, whose threshold
// the first regroup already uses (its choices, days and unreadable list come back only once the
// native side is known to hold the same review); `preferencesKept`: whether the web view keeps the
// page's preferences beyond this run.
export function initial_state(
  lastFolders: string[] | null,
  guideSeen: boolean,
  reload: ReloadMark = 0,
  back: ReturnRecord | null = null,
  preferencesKept = true,
): ReviewState {
  return {
    screen: 'home',
    tab: 'days',
    progress: START_PROGRESS,
    job: 'scan',
    refused: 0,
    view: null,
    choices: NO_CHOICES,
    badShots: [],
    selectedDays: [],
    simThreshold: back?.threshold ?? default_similarity_threshold,
    ...TAB_SETTINGS,
    cursor: null,
    error: null,
    overlays: guideSeen ? [] : [{ kind: 'guide' }],
    lastFolders,
    days: [],
    pictures: { folder: null, days: [], loading: false, phase: null, included: false, error: false },
    cloud: { skipped: 0, skippedBytes: 0, download: null, stalled: null },
    unanalysed: [],
    changed: [],
    trashBatches: [],
    toast: null,
    dropping: false,
    droppedFiles: 0,
    reloaded: reload === 0 ? null : { again: reload === 2, canShow: false },
    storageNotice: !preferencesKept,
  };
}

export type Action =
  | { type: 'screen'; screen: Screen }
  | { type: 'tab'; tab: Tab }
  | { type: 'tabSetting'; setting: Partial<TabSettings> }
  | { type: 'threshold'; value: number }
  | { type: 'error'; error: ErrorLine }
  | { type: 'progress'; progress: ScanProgress }
  // A scan of these folders starts: what belonged to the last one goes.
  | { type: 'scanStarted'; folders: string[] }
  | { type: 'scanEnded'; error: ErrorLine }
  // A job the page did not start itself, or that it follows anew, shown on the scanning screen: a
  // scan (of these folders) refused another, or outlived the page before this one; a project opens.
  | { type: 'jobShown'; job: JobKind; progress: ScanProgress; folders?: string[] }
  // Folders asked to be scanned while a job runs: none was added.
  | { type: 'refused'; count: number }
  // The review held is the one the page before this one wrote down: its choices, days and
  // unreadable list come back.
  | { type: 'restored'; choices: string[]; days: string[]; unreadable: UnreadableFile[] }
  | { type: 'days'; days: DayEntry[] }
  | { type: 'selectedDays'; days: string[] }
  // A regroup answer becomes the view.
  | { type: 'installed'; view: ScanResult }
  // A new result is shown, the view already installed: after a scan or an import.
  | { type: 'resultShown'; sameReview?: boolean }
  | { type: 'imported' }
  | { type: 'keep'; group: number; pos: number }
  // These photos are no longer on this computer: a move found their files gone.
  | { type: 'notHere'; paths: string[] }
  // These photos' files are not the ones the review read: a move found them changed.
  | { type: 'changed'; paths: string[] }
  // A scan read the photos anew: none of them is known to have changed since.
  | { type: 'photosRead' }
  | { type: 'badShots'; selection: number[] }
  | { type: 'cursor'; cursor: Cursor | null }
  | { type: 'open'; overlay: Overlay }
  | { type: 'close'; kind: Overlay['kind'] }
  | { type: 'viewerAt'; kind: 'viewer' | 'dayViewer'; at: number }
  | { type: 'pictures'; pictures: Partial<Pictures> }
  | { type: 'cloud'; cloud: Partial<Cloud> }
  | { type: 'unanalysed'; files: UnreadableFile[] }
  | { type: 'droppedFiles'; count: number }
  | { type: 'trashBatches'; batches: TrashBatch[] }
  | { type: 'toast'; toast: Toast | null }
  | { type: 'dropping'; dropping: boolean }
  | { type: 'reloaded'; reloaded: Reloaded | null }
  | { type: 'storageNotice'; shown: boolean }
  // The review shown again after a reload: where the user was in it.
  | { type: 'returned'; record: ReturnRecord }
  | { type: 'gridPicks'; picks: string[] };

// The photos with those paths marked as not on this computer, as a reopened project marks the
// photos it did not find; the very same list when none changes.
export function marked_not_here(photos: Photo[], paths: readonly string[]): Photo[] {
  const away = new Set(paths);
  if (!photos.some((p) => away.has(p.path) && !p.missing)) return photos;
  return photos.map((p) => (away.has(p.path) && !p.missing ? { ...p, missing: true } : p));
}

// What a photo found changed has changed since: the scan, or the project opened (after which the
// page holds no scanned folders).
export const changed_since = (state: ReviewState): ChangedSince => (state.lastFolders === null ? 'project' : 'scan');

// The photos with those paths marked as changed since `since`; the very same list when none
// changes.
export function marked_changed(photos: Photo[], paths: readonly string[], since: ChangedSince): Photo[] {
  if (paths.length === 0) return photos;
  const changed = new Set(paths);
  const mark = (p: Photo) => changed.has(p.path) && !p.missing && p.changed !== since;
  if (!photos.some(mark)) return photos;
  return photos.map((p) => (mark(p) ? { ...p, changed: since } : p));
}

// Where each photo of `old` stands in `next`, by path; the same place when both hold the very same
// list.
function places_in(old: ScanResult, next: ScanResult): (i: number) => number | undefined {
  if (next.photos === old.photos) return (i) => (i >= 0 && i < next.photos.length ? i : undefined);
  let at: Map<string, number> | null = null;
  return (i) => {
    const photo = old.photos[i];
    if (photo === undefined) return undefined;
    at ??= new Map(next.photos.map((p, k) => [p.path, k]));
    return at.get(photo.path);
  };
}

// The group of `next` that holds one of these photos: the one at `hint` when it does, else the
// first that does.
function group_holding(next: ScanResult, photos: readonly number[], hint: number): number | undefined {
  const wanted = new Set(photos);
  if (next.groups[hint]?.indices.some((i) => wanted.has(i))) return hint;
  const found = next.groups.findIndex((g) => g.indices.some((i) => wanted.has(i)));
  return found < 0 ? undefined : found;
}

// The viewer and the compare view over a new view: each stays on the photos it shows wherever they
// now stand, and closes only when they are gone. The viewer of a group follows its photo into the
// group that holds it now; the viewer of a list keeps the photos of its list still there.
export function follow_view(stack: Overlay[], old: ScanResult | null, next: ScanResult): Overlay[] {
  const viewer = find_overlay(stack, 'viewer');
  const compare = find_overlay(stack, 'compare');
  if (!viewer && !compare) return stack;
  if (!old) return close_overlay(stack, 'viewer', 'compare');
  const place = places_in(old, next);
  let out = stack;
  if (viewer) {
    const shown = place(viewer.indices[viewer.at] ?? -1);
    let moved: Overlay | null = null;
    if (shown !== undefined && viewer.group === null) {
      const indices = viewer.indices.map(place).filter((i): i is number => i !== undefined);
      moved = { ...viewer, indices, at: indices.indexOf(shown) };
    } else if (shown !== undefined) {
      const g = group_holding(next, [shown], viewer.group!);
      if (g !== undefined) moved = { ...viewer, indices: next.groups[g].indices, at: next.groups[g].indices.indexOf(shown), group: g };
    }
    out = moved ? update_overlay(out, 'viewer', () => moved) : close_overlay(out, 'viewer');
  }
  if (compare) {
    const members = (old.groups[compare.group]?.indices ?? []).map(place).filter((i): i is number => i !== undefined);
    const g = members.length > 0 ? group_holding(next, members, compare.group) : undefined;
    out = g !== undefined ? update_overlay(out, 'compare', (o) => ({ ...o, group: g })) : close_overlay(out, 'compare');
  }
  return out;
}

export function reduce(state: ReviewState, action: Action): ReviewState {
  switch (action.type) {
    case 'screen':
      // Leaving the results for the home screen leaves the review that a reload notice speaks of.
      return {
        ...state,
        screen: action.screen,
        reloaded: action.screen === 'home' && state.screen !== 'home' ? null : state.reloaded,
      };
    case 'tab':
      return action.tab === state.tab ? state : { ...state, tab: action.tab, ...TAB_SETTINGS };
    case 'tabSetting':
      return { ...state, ...action.setting };
    case 'threshold':
      return { ...state, simThreshold: action.value };
    case 'error':
      return { ...state, error: action.error };
    case 'progress':
      return { ...state, progress: action.progress };
    case 'scanStarted':
      return {
        ...state,
        error: null,
        lastFolders: action.folders,
        pictures: { ...state.pictures, days: [], included: false },
        cloud: { ...state.cloud, skipped: 0 },
        unanalysed: [],
        droppedFiles: 0,
        progress: START_PROGRESS,
        job: 'scan',
        refused: 0,
        screen: 'scanning',
        toast: null,
        overlays: without_the_view(state.overlays),
        reloaded: null,
      };
    case 'jobShown':
      return {
        ...state,
        ...(action.folders && {
          lastFolders: action.folders,
          pictures: { ...state.pictures, days: [], included: false },
          cloud: { ...state.cloud, skipped: 0 },
          unanalysed: [],
        }),
        progress: action.progress,
        job: action.job,
        refused: 0,
        screen: 'scanning',
        toast: null,
        overlays: without_the_view(state.overlays),
      };
    case 'restored':
      return { ...state, choices: action.choices, selectedDays: action.days, unanalysed: action.unreadable };
    case 'scanEnded':
      return { ...state, error: action.error, screen: 'home', refused: 0 };
    case 'refused':
      return state.refused === action.count ? state : { ...state, refused: action.count };
    case 'days':
      return { ...state, days: action.days };
    case 'selectedDays':
      return { ...state, selectedDays: action.days };
    case 'installed':
      return {
        ...state,
        view: action.view,
        // The Bad Shot selection names photos by their place: it holds while the list is the very
        // same (a regroup that kept the photos shown, as the one that follows the results does).
        badShots: action.view.photos === state.view?.photos ? state.badShots : [],
        cursor: cursor_in_view(state.cursor, action.view.groups),
        overlays: follow_view(state.overlays, state.view, action.view),
        // The view is up to date again.
        error: state.error === 'regroup' ? null : state.error,
      };
    case 'resultShown':
      return {
        ...state,
        tab: 'days',
        ...TAB_SETTINGS,
        screen: 'results',
        refused: 0,
        // What a new scan or import no longer holds here is no choice any more. The review a reload
        // brings back is the same one, perhaps narrowed to its ticked days: its choices stay.
        choices: state.view && !action.sameReview ? held_choices(state.view, state.choices) : state.choices,
      };
    case 'imported':
      return {
        ...state,
        overlays: without_the_view(close_overlay(state.overlays, 'openProject')),
        lastFolders: null,
        selectedDays: [],
        unanalysed: [],
        changed: [],
        reloaded: null,
      };
    case 'keep':
      return { ...state, choices: choose(state.view, state.choices, action.group, action.pos) };
    case 'notHere':
      return state.view ? { ...state, view: { ...state.view, photos: marked_not_here(state.view.photos, action.paths) } } : state;
    case 'changed': {
      const changed = [...new Set([...state.changed, ...action.paths])];
      const photos = state.view && marked_changed(state.view.photos, changed, changed_since(state));
      return { ...state, changed, view: state.view && photos !== state.view.photos ? { ...state.view, photos: photos! } : state.view };
    }
    case 'photosRead':
      return state.changed.length === 0 ? state : { ...state, changed: [] };
    case 'badShots':
      return { ...state, badShots: action.selection };
    case 'cursor':
      return { ...state, cursor: action.cursor };
    case 'open':
      return { ...state, overlays: open_overlay(state.overlays, action.overlay) };
    case 'close':
      return { ...state, overlays: close_overlay(state.overlays, action.kind) };
    case 'viewerAt':
      return { ...state, overlays: update_overlay(state.overlays, action.kind, (o) => ({ ...o, at: action.at })) };
    case 'pictures':
      return { ...state, pictures: { ...state.pictures, ...action.pictures } };
    case 'cloud':
      return { ...state, cloud: { ...state.cloud, ...action.cloud } };
    case 'unanalysed':
      return { ...state, unanalysed: action.files };
    case 'droppedFiles':
      return { ...state, droppedFiles: action.count };
    case 'trashBatches':
      return { ...state, trashBatches: action.batches };
    case 'toast':
      return { ...state, toast: action.toast };
    case 'dropping':
      return state.dropping === action.dropping ? state : { ...state, dropping: action.dropping };
    case 'reloaded':
      return { ...state, reloaded: action.reloaded };
    case 'storageNotice':
      return { ...state, storageNotice: action.shown };
    case 'returned': {
      const { record } = action;
      return {
        ...state,
        tab: record.tab,
        ...TAB_SETTINGS,
        ...(record.tab === 'duplicates' && { dupOrder: record.dupOrder }),
        ...(record.tab === 'days' && { galleryOrder: record.galleryOrder, galleryColour: record.galleryColour }),
        ...(record.tab === 'badshot' && { badShotFilter: record.badShotFilter }),
        screen: record.trash ? 'trash' : state.screen,
        reloaded: state.reloaded && { ...state.reloaded, back: { lost: record.lost, choices: record.choices.length > 0 } },
      };
    }
    case 'gridPicks':
      return { ...state, overlays: update_overlay(state.overlays, 'dayGrid', (o) => ({ ...o, picks: action.picks })) };
  }
}
