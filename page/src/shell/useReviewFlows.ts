// The scan and the review: the state that a scan produces and every flow that reshapes the view.
// `regroup_view` is the only way the view changes; `start_scan` runs one scan from the folders
// to the results screen, guarded by the scan generation against the answers of a scan the user
// has left (Stop, or a newer scan).
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';

import {
  cancel_scan,
  days as list_days,
  default_photos_library_path,
  download_offline,
  include_photos_in_scan,
  is_cancelled_error,
  is_library_error,
  offline_set,
  on_download_progress,
  on_scan_progress,
  on_scan_skipped,
  photos_day_detail,
  photos_days,
  regroup,
  scan_folder,
  stalled_count,
  type DayEntry,
  type Photo,
  type ScanProgress,
  type ScanResult,
} from '../commands';
import { openDialog } from '../host';
import { error_text } from './errors';
import { blur_threshold_from_scores, default_similarity_threshold, format_day_title, local_day_key } from './format';
import { current_language } from './i18n';
import { LAST_FOLDERS_KEY, parse_last_folders, read_item, write_item } from './storage';
import { after } from './timers';

export type Screen = 'home' | 'scanning' | 'results' | 'trash';
export type Tab = 'days' | 'duplicates' | 'badshot' | 'addFolders' | 'stats';
export const TABS: readonly Tab[] = ['days', 'duplicates', 'badshot', 'addFolders', 'stats'];
export type ErrorLine = 'scan' | 'library' | 'trash' | 'share' | null;
export type PicturesPhase = 'reading' | 'merging' | null;

// The viewer over the results: photo indices shown, the position among them, and the group
// index when it was opened from a group.
export interface ResultsViewer {
  indices: number[];
  at: number;
  group: number | null;
}
export interface DayGridState {
  title: string;
  photos: Photo[];
  colourSorted: boolean;
}
export interface DayGridViewer {
  photos: Photo[];
  at: number;
}
export interface Figures {
  done: number;
  total: number;
}

// What the scan flow needs of the trash flows.
export interface ReviewLinks {
  refreshTrash(): Promise<void>;
  hideToast(): void;
}

// A keep choice is a position inside its group; anything else falls back to the suggestion.
export function valid_position(pos: number | undefined, group: { indices: number[] }): pos is number {
  return pos !== undefined && Number.isInteger(pos) && pos >= 0 && pos < group.indices.length;
}

const START_PROGRESS: ScanProgress = { done: 0, total: 0, phase: 1 };

function as_paths(answer: string | string[] | null): string[] {
  if (answer === null) return [];
  return Array.isArray(answer) ? answer : [answer];
}

export function useReviewFlows(links: ReviewLinks) {
  const [screen, setScreen] = useState<Screen>('home');
  const [progress, setProgress] = useState<ScanProgress>(START_PROGRESS);
  const [view, setView] = useState<ScanResult | null>(null);
  const [kept, setKept] = useState<number[]>([]);
  const [tab, setTab] = useState<Tab>('days');
  const [simThreshold, setSimThreshold] = useState(default_similarity_threshold);
  const [blurThreshold, setBlurThreshold] = useState(0);
  const [badShotSelection, setBadShotSelection] = useState<number[]>([]);
  const [picturesFolder, setPicturesFolder] = useState<string | null>(null);
  const [viewer, setViewer] = useState<ResultsViewer | null>(null);
  const [dayGrid, setDayGrid] = useState<DayGridState | null>(null);
  const [dayGridViewer, setDayGridViewer] = useState<DayGridViewer | null>(null);
  const [dayGridCompare, setDayGridCompare] = useState<Photo[] | null>(null);
  const [lastFolders, setLastFolders] = useState<string[] | null>(() => parse_last_folders(read_item(LAST_FOLDERS_KEY)));
  const [compareGroup, setCompareGroup] = useState<number | null>(null);
  const [days, setDays] = useState<DayEntry[]>([]);
  const [picturesDays, setPicturesDays] = useState<DayEntry[]>([]);
  const [picturesLoading, setPicturesLoading] = useState(false);
  const [picturesPhase, setPicturesPhase] = useState<PicturesPhase>(null);
  const [picturesIncluded, setPicturesIncluded] = useState(false);
  const [picturesError, setPicturesError] = useState(false);
  // The selected days in the order they were selected (the order `regroup` receives them).
  const [selectedDays, setSelectedDays] = useState<string[]>([]);
  const [skipped, setSkipped] = useState(0);
  const [skippedBytes, setSkippedBytes] = useState(0);
  const [downloadProgress, setDownloadProgress] = useState<Figures | null>(null);
  const [stalled, setStalled] = useState<Figures | null>(null);
  const [error, setError] = useState<ErrorLine>(null);

  // Flows are made once and may run long; they read the current values through this mirror,
  // brought up to date after every render, never through values captured when they were made.
  const state = { screen, view, selectedDays, simThreshold, lastFolders, skipped, days, picturesFolder, picturesDays };
  const mirror = useRef(state);
  useLayoutEffect(() => {
    mirror.current = state;
  });
  const generation = useRef(0);
  const linksRef = useRef(links);
  linksRef.current = links;

  // Every change of the view comes through here. `daySet` stands in for the selected days
  // (callers that change the selection pass the new one); with `reuse`, the photo list already
  // shown is kept when the native side still counts as many photos. `wanted` is asked after
  // each answer: an answer no longer wanted is not installed and gives null.
  const regroup_view = useCallback(
    async (threshold: number, daySet?: readonly string[], reuse = false, wanted: () => boolean = () => true) => {
      const set = daySet ?? mirror.current.selectedDays;
      const days = set.length > 0 ? [...set] : null;
      const shown = mirror.current.view?.photos;
      const withPhotos = !(reuse && shown !== undefined && shown.length > 0);
      let answer = await regroup({ threshold, days, withPhotos });
      if (!wanted()) return null;
      if (!withPhotos) {
        if (shown!.length === answer.total_files) {
          answer = { ...answer, photos: shown! };
        } else {
          answer = await regroup({ threshold, days, withPhotos: true });
          if (!wanted()) return null;
        }
      }
      setView(answer);
      setKept(answer.groups.map((g) => g.suggested));
      setBadShotSelection([]);
      setViewer(null);
      setCompareGroup(null);
      return answer;
    },
    [],
  );

  const start_scan = useCallback(
    async (paths: string[]) => {
      if (paths.length === 0) return;
      setError(null);
      setLastFolders(paths);
      write_item(LAST_FOLDERS_KEY, JSON.stringify(paths));
      const mine = ++generation.current;
      const current = () => generation.current === mine;
      setPicturesDays([]);
      setPicturesIncluded(false);
      setSkipped(0);
      setProgress(START_PROGRESS);
      setScreen('scanning');
      linksRef.current.hideToast();
      try {
        await scan_folder({ paths });
        if (!current()) return;
        setSelectedDays([]);
        const found = await list_days().catch((): DayEntry[] => []);
        if (!current()) return;
        setDays(found);
        await linksRef.current.refreshTrash().catch(() => {});
        if (!current()) return;
        // The selection was just emptied: every day, with the photos.
        const answer = await regroup_view(mirror.current.simThreshold, [], false, current);
        if (answer === null || !current()) return;
        setBlurThreshold(blur_threshold_from_scores(answer.photos.flatMap((p) => (p.blur === null ? [] : [p.blur]))));
        setTab('days');
        setScreen('results');
      } catch (e) {
        if (!current()) return;
        const text = error_text(e);
        if (is_library_error(text)) setError('library');
        else if (!is_cancelled_error(text)) setError('scan');
        setScreen('home');
      }
    },
    [regroup_view],
  );

  const stop_scan = useCallback(() => {
    generation.current += 1;
    setScreen('home');
    cancel_scan().catch(() => {});
  }, []);

  const choose_folders = useCallback(async () => {
    setError(null);
    const chosen = as_paths(await openDialog({ directory: true, multiple: true }).catch(() => null));
    if (chosen.length > 0) await start_scan(chosen);
  }, [start_scan]);

  const scan_again = useCallback(() => start_scan(mirror.current.lastFolders ?? []), [start_scan]);

  const add_folders = useCallback(async () => {
    const chosen = as_paths(await openDialog({ directory: true, multiple: true }).catch(() => null));
    if (chosen.length === 0) return;
    const next = [...new Set([...(mirror.current.lastFolders ?? []), ...chosen])];
    await start_scan(next);
  }, [start_scan]);

  const remove_folder = useCallback(
    async (path: string) => {
      const next = (mirror.current.lastFolders ?? []).filter((f) => f !== path);
      if (next.length > 0) await start_scan(next);
    },
    [start_scan],
  );

  const toggle_day = useCallback(
    (key: string) => {
      const current = mirror.current.selectedDays;
      const next = current.includes(key) ? current.filter((k) => k !== key) : [...current, key];
      setSelectedDays(next);
      regroup_view(mirror.current.simThreshold, next).catch(() => setError('scan'));
    },
    [regroup_view],
  );

  const clear_days = useCallback(() => {
    setSelectedDays([]);
    regroup_view(mirror.current.simThreshold, []).catch(() => setError('scan'));
  }, [regroup_view]);

  const open_day = useCallback(async (key: string) => {
    const m = mirror.current;
    // The undated card's empty key names no day, so it has no title and no photos to list:
    // nothing opens. A key that cannot be read as a date gives no title either.
    if (!m.view || key === '') return;
    const title = format_day_title(key, current_language());
    if (!title) return;
    const scanned = m.view.photos.filter((p) => local_day_key(p.taken) === key);
    let fromPictures: Photo[] = [];
    if (m.picturesFolder !== null && m.picturesDays.some((d) => d.key === key)) {
      fromPictures = await photos_day_detail({ libraryPath: m.picturesFolder, date: key }).catch((): Photo[] => []);
    }
    const all = [...scanned, ...fromPictures];
    if (all.length === 0) return;
    setViewer(null);
    setDayGrid({ title, photos: all, colourSorted: false });
  }, []);

  const download = useCallback(async () => {
    setStalled(null);
    setDownloadProgress({ done: 0, total: mirror.current.skipped });
    try {
      await download_offline();
      setDownloadProgress(null);
      setSkipped(0);
      const folders = mirror.current.lastFolders;
      if (folders && folders.length > 0) await start_scan(folders);
    } catch (e) {
      setDownloadProgress(null);
      const done = stalled_count(error_text(e));
      if (done !== null) setStalled({ done, total: mirror.current.skipped });
    }
  }, [start_scan]);

  const include_pictures = useCallback(async () => {
    const { picturesFolder: libraryPath, days: scanDays } = mirror.current;
    if (libraryPath === null || scanDays.length === 0) return;
    setPicturesLoading(true);
    setPicturesPhase('reading');
    setPicturesError(false);
    const onlyDates = scanDays.map((d) => d.key);
    try {
      setPicturesDays(await photos_days({ libraryPath, onlyDates }));
      setPicturesPhase('merging');
      try {
        await include_photos_in_scan({ libraryPath, onlyDates });
        await regroup_view(mirror.current.simThreshold);
      } catch {
        // the Pictures days are shown all the same
      }
      setPicturesIncluded(true);
    } catch {
      setPicturesDays([]);
      setPicturesError(true);
    } finally {
      setPicturesLoading(false);
      setPicturesPhase(null);
    }
  }, [regroup_view]);

  const keep = useCallback((group: number, pos: number) => {
    const g = mirror.current.view?.groups[group];
    if (!g) return;
    setKept((k) => {
      const next = k.slice();
      next[group] = valid_position(pos, g) ? pos : g.suggested;
      return next;
    });
  }, []);

  // Start-up: the Pictures folder and the three event subscriptions, none waiting for another.
  useEffect(() => {
    default_photos_library_path().then(
      (path) => setPicturesFolder(path || null),
      () => {},
    );
    const subscriptions = [
      on_download_progress((p) => setDownloadProgress({ done: p.done, total: p.total })),
      on_scan_skipped((count) => {
        setSkipped(count);
        if (count > 0) {
          offline_set().then(
            (set) => setSkippedBytes(set.bytes),
            () => {},
          );
        }
      }),
      on_scan_progress(setProgress),
    ].map((s) => s.catch(() => null));
    return () => {
      for (const s of subscriptions) s.then((stop) => stop?.()).catch(() => {});
    };
  }, []);

  // On the results screen a threshold change, and every arrival there, regroups after 200 ms of
  // quiet, keeping the photos already shown when their count still matches.
  useEffect(() => {
    if (screen !== 'results') return;
    return after(200, () => {
      regroup_view(mirror.current.simThreshold, undefined, true).catch(() => setError('scan'));
    });
  }, [screen, simThreshold, regroup_view]);

  // One keep position per group, always inside its group.
  const keptPositions = useMemo(
    () => view?.groups.map((g, i) => (valid_position(kept[i], g) ? kept[i] : g.suggested)) ?? [],
    [view, kept],
  );

  return {
    screen,
    setScreen,
    progress,
    view,
    kept: keptPositions,
    keep,
    tab,
    setTab,
    simThreshold,
    setSimThreshold,
    blurThreshold,
    setBlurThreshold,
    badShotSelection,
    setBadShotSelection,
    picturesFolder,
    viewer,
    setViewer,
    dayGrid,
    setDayGrid,
    dayGridViewer,
    setDayGridViewer,
    dayGridCompare,
    setDayGridCompare,
    lastFolders,
    setLastFolders,
    compareGroup,
    setCompareGroup,
    days,
    setDays,
    picturesDays,
    picturesLoading,
    picturesPhase,
    picturesIncluded,
    picturesError,
    selectedDays,
    setSelectedDays,
    skipped,
    skippedBytes,
    downloadProgress,
    stalled,
    error,
    setError,
    regroup_view,
    start_scan,
    stop_scan,
    choose_folders,
    scan_again,
    add_folders,
    remove_folder,
    toggle_day,
    clear_days,
    open_day,
    download,
    include_pictures,
  };
}

export type ReviewFlows = ReturnType<typeof useReviewFlows>;
