// How the page reads the native side's bad-shot verdicts: which kinds a photo is flagged in, its
// score, and the list the Bad Shot tab shows. The verdicts themselves come with each photo.
import type { BadShot, Photo } from '../commands';

export type BadShotKind = 'blur' | 'closedEyes' | 'underexposed' | 'overexposed';

// Always in this order: filters, badges, cell titles and findings.
export const bad_shot_kinds: readonly { id: BadShotKind; field: 'blur' | 'closed_eyes' | 'underexposed' | 'overexposed' }[] = [
  { id: 'blur', field: 'blur' },
  { id: 'closedEyes', field: 'closed_eyes' },
  { id: 'underexposed', field: 'underexposed' },
  { id: 'overexposed', field: 'overexposed' },
];

// A kind is flagged from this severity up.
export const bad_shot_limit = 0.5;

const FIELD = Object.fromEntries(bad_shot_kinds.map((k) => [k.id, k.field])) as Record<
  BadShotKind,
  (typeof bad_shot_kinds)[number]['field']
>;

function value_of(bad: BadShot, kind: BadShotKind): number | null {
  const v = bad[FIELD[kind]];
  return typeof v === 'number' ? v : null;
}

const flags = (v: unknown) => typeof v === 'number' && v >= bad_shot_limit;

export function is_flagged(bad: BadShot | null | undefined, kind: BadShotKind): boolean {
  return !!bad && flags(bad[FIELD[kind]]);
}

// Asked of every photo of the view whenever it changes, so it reads the four fields of
// `bad_shot_kinds` directly.
export function has_bad_shot(bad: BadShot | null | undefined): boolean {
  return !!bad && (flags(bad.blur) || flags(bad.closed_eyes) || flags(bad.underexposed) || flags(bad.overexposed));
}

// The kinds a photo is flagged in, in table order.
export function flagged_kinds(bad: BadShot | null | undefined): BadShotKind[] {
  return bad_shot_kinds.filter((k) => is_flagged(bad, k.id)).map((k) => k.id);
}

// The largest of the four severities, a missing one counting as 0.
export function bad_shot_score(bad: BadShot | null | undefined): number {
  if (!bad) return 0;
  return Math.max(...bad_shot_kinds.map((k) => value_of(bad, k.id) ?? 0));
}

export interface FlaggedEntry {
  photo: Photo;
  // Position in the view's photo list.
  index: number;
  kinds: BadShotKind[];
}

export type BadShotFilter = 'all' | BadShotKind;

export interface FlaggedList {
  entries: FlaggedEntry[];
  counts: Record<BadShotFilter, number>;
}

// The flagged photos, worst first; equal scores keep the order of the view (the sort is stable).
export function flagged_list(photos: readonly Photo[]): FlaggedList {
  const scored: { entry: FlaggedEntry; score: number }[] = [];
  photos.forEach((photo, index) => {
    const kinds = flagged_kinds(photo.bad_shot);
    if (kinds.length > 0) scored.push({ entry: { photo, index, kinds }, score: bad_shot_score(photo.bad_shot) });
  });
  scored.sort((a, b) => b.score - a.score);
  const entries = scored.map((s) => s.entry);
  const counts: Record<BadShotFilter, number> = { all: entries.length, blur: 0, closedEyes: 0, underexposed: 0, overexposed: 0 };
  for (const e of entries) for (const k of e.kinds) counts[k] += 1;
  return { entries, counts };
}

// What one filter shows, in flagged-list order.
export function shown_entries(list: FlaggedList, filter: BadShotFilter): FlaggedEntry[] {
  return filter === 'all' ? list.entries : list.entries.filter((e) => e.kinds.includes(filter));
}
