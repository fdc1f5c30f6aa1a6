// When the review prompt may appear after a cleanup: at the first one, then at most twice more,
// each time after three further cleanups and a week, and never again once the user has answered.
// The record lives in local storage as JSON text.
import { read_item, write_item } from '../common/storage';

export const REVIEW_KEY = 'pelvor-review';

export interface ReviewRecord {
  // "pending" while still asking, "done" or "never" once answered.
  status: string;
  // Cleanups counted since the last ask.
  cleanups: number;
  asks: number;
  // Unix milliseconds of the last ask; 0 before the first.
  lastAsked: number;
}

const MAX_ASKS = 3;
const CLEANUPS_BETWEEN = 3;
const WEEK_MS = 7 * 86_400_000;

const default_record = (): ReviewRecord => ({ status: 'pending', cleanups: 0, asks: 0, lastAsked: 0 });

// The stored record; the default one when there is none, or when its text is not a record at all
// (not JSON, or JSON of another shape), so a damaged value can neither break a cleanup nor keep
// the prompt from its rules.
export function read_review_record(): ReviewRecord {
  const text = read_item(REVIEW_KEY);
  if (text === null) return default_record();
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return default_record();
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return default_record();
  const r = value as Record<string, unknown>;
  const whole = (v: unknown) => typeof v === 'number' && Number.isFinite(v);
  if (typeof r.status !== 'string' || !whole(r.cleanups) || !whole(r.asks) || !whole(r.lastAsked)) return default_record();
  return { status: r.status, cleanups: r.cleanups as number, asks: r.asks as number, lastAsked: r.lastAsked as number };
}

export function write_review_record(record: ReviewRecord): void {
  const { status, cleanups, asks, lastAsked } = record;
  write_item(REVIEW_KEY, JSON.stringify({ status, cleanups, asks, lastAsked }));
}

export function set_review_status(status: 'done' | 'never'): void {
  write_review_record({ ...read_review_record(), status });
}

// Takes back the ask of a prompt whose review page could not be opened: it does not count as one
// of the asks.
export function take_back_review_ask(): void {
  const record = read_review_record();
  write_review_record({ ...record, asks: Math.max(0, record.asks - 1) });
}

// Counts one cleanup that moved photos and answers whether the prompt is due for it.
export function review_due(now: number = Date.now()): boolean {
  const record = read_review_record();
  if (record.status !== 'pending' || record.asks >= MAX_ASKS) return false;
  record.cleanups += 1;
  const due = record.asks === 0 || (record.cleanups >= CLEANUPS_BETWEEN && now - record.lastAsked >= WEEK_MS);
  if (due) {
    record.asks += 1;
    record.cleanups = 0;
    record.lastAsked = now;
  }
  write_review_record(record);
  return due;
}
