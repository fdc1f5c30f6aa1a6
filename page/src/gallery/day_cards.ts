// The Gallery's day cards: the scan's days merged with the Pictures folder's days.

export interface DayListing {
  key: string;
  count: number;
  bytes: number;
  covers: string[];
}

export interface DayCard<D extends DayListing = DayListing> {
  // A day key, or the empty text for photos without a date.
  key: string;
  covers: string[];
  source: D | null;
  photosCount: number;
}

export type DayOrder = 'asc' | 'desc';

// Day keys in the order of their UTF-16 code units: the date order for real days, with the empty
// key of undated photos first.
export function compare_day_keys(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function merge_day_cards<D extends DayListing>(
  days: readonly D[],
  photosDays: readonly DayListing[],
  order: DayOrder,
): DayCard<D>[] {
  const scan = new Map<string, D>();
  for (const d of days) if (!scan.has(d.key)) scan.set(d.key, d);
  const pictures = new Map<string, DayListing>();
  for (const d of photosDays) if (!pictures.has(d.key)) pictures.set(d.key, d);

  const keys = [...new Set([...scan.keys(), ...pictures.keys()])].sort(compare_day_keys);
  if (order === 'desc') keys.reverse();

  return keys.map((key) => {
    const source = scan.get(key) ?? null;
    const other = pictures.get(key);
    let covers: string[];
    if (source && other) covers = [...source.covers.slice(0, 2), ...other.covers.slice(0, 2)];
    else covers = (source ?? (other as DayListing)).covers.slice(0, 4);
    return { key, covers, source, photosCount: other?.count ?? 0 };
  });
}
