// The figures of the Overview and the list of photos the review keeps. Both rest on one rule:
// a photo is set aside when it is a group member other than the group's suggested one, or when
// it carries the blur verdict that the Bad Shot tab lists it under. A file the scan could not read
// is no photo of the review: neither counts nor keeps it, whatever the view holds.
import type { Photo, PhotoGroup } from '../commands';
import { is_flagged } from './badshot';

// What the figures read of a view.
export type FigurePhoto = Pick<Photo, 'path' | 'bad_shot' | 'format' | 'device' | 'taken'>;
export type FigureGroup = Pick<PhotoGroup, 'indices' | 'suggested'>;

export interface FigureView {
  photos: readonly FigurePhoto[];
  groups: readonly FigureGroup[];
}

export interface Row {
  label: string;
  value: number;
}

export interface OverviewFigures {
  total: number;
  dupes: number;
  blurry: number;
  rest: number;
  formats: Row[];
  devices: Row[];
  years: Row[];
}

// Every photo index that stands in a group at a position other than the group's suggested one.
// The suggestion counts, not the user's keep choice: the freed-bytes figure rests on it too.
export function duplicate_set(view: FigureView): Set<number> {
  const set = new Set<number>();
  for (const group of view.groups) {
    group.indices.forEach((photo, pos) => {
      if (pos !== group.suggested) set.add(photo);
    });
  }
  return set;
}

// The Bad Shot tab's own test, so that the Overview's blurry figure is the count on its Blur filter.
const is_blurry = (photo: FigurePhoto) => is_flagged(photo.bad_shot, 'blur');

// The paths of the photos to keep, in photo-list order; as many as the Overview's "rest".
// `unreadable`: the paths of the files the scan could not read.
export function kept_paths(view: FigureView, unreadable: ReadonlySet<string>): string[] {
  const dupes = duplicate_set(view);
  return view.photos.filter((p, i) => !dupes.has(i) && !is_blurry(p) && !unreadable.has(p.path)).map((p) => p.path);
}

// The five largest counts, then one row of the rest under `otherLabel`. A Map keeps the order in
// which labels were first met, and the sort is stable, so equal counts keep that order.
export function ranked_rows(counts: ReadonlyMap<string, number>, otherLabel: string): Row[] {
  const sorted = [...counts].sort((a, b) => b[1] - a[1]);
  const rows = sorted.slice(0, 5).map(([label, value]) => ({ label, value }));
  const other = sorted.slice(5).reduce((sum, [, value]) => sum + value, 0);
  if (other > 0) rows.push({ label: otherLabel, value: other });
  return rows;
}

function count_into(counts: Map<string, number>, label: string) {
  counts.set(label, (counts.get(label) ?? 0) + 1);
}

// The ring splits the photos in three: the blurred ones (every one the Bad Shot tab lists under
// Blur, extra copies included), the other extra copies, and the rest.
export function overview_figures(view: FigureView, otherLabel: string, unreadable: ReadonlySet<string>): OverviewFigures {
  const dupeSet = duplicate_set(view);
  const formats = new Map<string, number>();
  const devices = new Map<string, number>();
  const years = new Map<string, number>();
  let blurry = 0;
  let blurryDupes = 0;
  let total = 0;
  let unreadDupes = 0;
  view.photos.forEach((photo, i) => {
    if (unreadable.has(photo.path)) {
      if (dupeSet.has(i)) unreadDupes += 1;
      return;
    }
    total += 1;
    if (is_blurry(photo)) {
      blurry += 1;
      if (dupeSet.has(i)) blurryDupes += 1;
    }
    count_into(formats, photo.format ? photo.format : '?');
    if (typeof photo.device === 'string' && photo.device !== '') count_into(devices, photo.device);
    // The year of the local calendar, as the user's clock reads it.
    if (photo.taken) count_into(years, String(new Date(photo.taken * 1000).getFullYear()));
  });
  const dupes = dupeSet.size - blurryDupes - unreadDupes;
  return {
    total,
    dupes,
    blurry,
    rest: Math.max(0, total - dupes - blurry),
    formats: ranked_rows(formats, otherLabel),
    devices: ranked_rows(devices, otherLabel),
    years: [...years]
      .sort((a, b) => a[0].localeCompare(b[0]))
      .map(([label, value]) => ({ label, value })),
  };
}

export interface Slice {
  key: string;
  label: string;
  count: number;
  color: string;
}

export interface DonutArc {
  key: string;
  color: string;
  // Drawn length, and the sum of the share lengths of the slices before it.
  length: number;
  offset: number;
}

// A ring of radius 52; each slice is drawn 2 units short of its share, leaving a gap after it.
export const DONUT_CIRCUMFERENCE = 2 * Math.PI * 52;
const DONUT_GAP = 2;

export function donut_arcs(slices: readonly Slice[], total: number): DonutArc[] {
  let offset = 0;
  const arcs: DonutArc[] = [];
  for (const slice of slices) {
    if (slice.count === 0) continue;
    const share = (slice.count / total) * DONUT_CIRCUMFERENCE;
    arcs.push({ key: slice.key, color: slice.color, length: Math.max(0, share - DONUT_GAP), offset });
    offset += share;
  }
  return arcs;
}
