// What of the review comes back when the window loads the page again after the page's process
// ended. The page writes it to the document's session storage at every change: WebKit keeps that
// storage outside the page's process, for as long as the window lives, so it outlasts the process
// but never the program. The native side still holds the photos and the groups; this is what the
// user made of them.
import { colour_bins, type ColourKey } from '../gallery/colours';
import type { DayOrder } from '../gallery/day_cards';
import { bad_shot_kinds, type BadShotFilter } from '../review/badshot';
import type { DateOrder } from '../review/duplicates';
import type { UnreadableFile } from '../commands';
import type { GridSource } from './overlays';
import { TABS, type Tab } from './tabs';

export const RETURN_KEY = 'pelvor-review-state';

// What the user had open, selected or shown that does not come back: each is named in the notice.
export type Lost = 'undo' | 'viewer' | 'compare' | 'dialog' | 'selection' | 'pictures';
export const LOST_ORDER: readonly Lost[] = ['undo', 'viewer', 'compare', 'dialog', 'selection', 'pictures'];

export interface ReturnRecord {
  // The number of the review the choices and days were made on (null before any): they come back
  // only onto that same review.
  review: number | null;
  // The newest job whose end the page had taken in: a job after it ended unseen.
  job: number;
  choices: string[];
  threshold: number;
  days: string[];
  tab: Tab;
  // The open day grid, by what opened it, with the photos picked in it for a comparison.
  grid: { source: GridSource; picks: string[] } | null;
  // The trash screen comes back as itself; any other screen with a view comes back as the results.
  trash: boolean;
  dupOrder: DateOrder;
  galleryOrder: DayOrder;
  galleryColour: boolean;
  badShotFilter: BadShotFilter;
  // What the scan could not read, which the results name.
  unreadable: UnreadableFile[];
  lost: Lost[];
}

const texts = (v: unknown): v is string[] => Array.isArray(v) && v.every((s) => typeof s === 'string');
const unreadable_files = (v: unknown): v is UnreadableFile[] =>
  Array.isArray(v) &&
  v.every((f) => typeof f === 'object' && f !== null && typeof f.path === 'string' && typeof f.reason === 'string');
const FILTERS: ReadonlySet<unknown> = new Set<BadShotFilter>(['all', ...bad_shot_kinds.map((k) => k.id)]);
const ORDERS: ReadonlySet<unknown> = new Set(['asc', 'desc']);

// A tab's setting as written, its first value when none was, or undefined when it is none of them.
function setting<T>(v: unknown, known: ReadonlySet<unknown>, first: T): T | undefined {
  if (v === undefined) return first;
  return known.has(v) ? (v as T) : undefined;
}
const COLOUR_KEYS: ReadonlySet<string> = new Set(colour_bins.map((b) => b.key));

function grid_of(v: unknown): ReturnRecord['grid'] | undefined {
  if (v === null) return null;
  if (typeof v !== 'object' || !texts((v as { picks?: unknown }).picks)) return undefined;
  const { source, picks } = v as { source?: { day?: unknown; colour?: unknown }; picks: string[] };
  if (typeof source?.day === 'string') return { source: { day: source.day }, picks };
  if (typeof source?.colour === 'string' && COLOUR_KEYS.has(source.colour))
    return { source: { colour: source.colour as ColourKey }, picks };
  return undefined;
}

// The record in `text`; null when there is none or it is not one this page wrote, field by field:
// a damaged record brings nothing back rather than something wrong.
export function parse_return(text: string | null): ReturnRecord | null {
  if (text === null) return null;
  let v: Record<string, unknown>;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof v !== 'object' || v === null) return null;
  const { choices, threshold, days, tab, trash, dupOrder, unreadable, lost } = v;
  // Written before reviews had numbers: a review that cannot be told the same.
  const review = v.review ?? null;
  const job = v.job ?? 0;
  const grid = grid_of(v.grid);
  const galleryOrder = setting<DayOrder>(v.galleryOrder, ORDERS, 'asc');
  const galleryColour = setting<boolean>(v.galleryColour, new Set([true, false]), false);
  const badShotFilter = setting<BadShotFilter>(v.badShotFilter, FILTERS, 'all');
  if (
    (review !== null && !(Number.isInteger(review) && (review as number) >= 0)) ||
    !(Number.isInteger(job) && (job as number) >= 0) ||
    !texts(choices) ||
    !Number.isInteger(threshold) ||
    (threshold as number) < 0 ||
    (threshold as number) > 32 ||
    !texts(days) ||
    !TABS.includes(tab as Tab) ||
    typeof trash !== 'boolean' ||
    (dupOrder !== 'asc' && dupOrder !== 'desc') ||
    !unreadable_files(unreadable) ||
    grid === undefined ||
    !texts(lost) ||
    galleryOrder === undefined ||
    galleryColour === undefined ||
    badShotFilter === undefined
  )
    return null;
  return {
    review: review as number | null,
    job: job as number,
    choices,
    threshold: threshold as number,
    days,
    tab: tab as Tab,
    trash,
    dupOrder,
    galleryOrder,
    galleryColour,
    badShotFilter,
    unreadable,
    grid,
    lost: LOST_ORDER.filter((l) => lost.includes(l)),
  };
}

export function read_return(): ReturnRecord | null {
  try {
    return parse_return(sessionStorage.getItem(RETURN_KEY));
  } catch {
    return null;
  }
}

// Writes the record when it differs from the one written last (`last`); answers the text written.
export function write_return(record: ReturnRecord, last: string | null): string | null {
  const text = JSON.stringify(record);
  if (text === last) return last;
  try {
    sessionStorage.setItem(RETURN_KEY, text);
    return text;
  } catch {
    // refused: a reload brings back less
    return last;
  }
}
