// The pure parts of the Duplicates tab: the order of the group cards, the slider's percent and
// the line under each group.
import type { KeepReason, Photo, PhotoGroup } from '../commands';

export type DateOrder = 'asc' | 'desc';

// Group indices by each group's earliest date taken (an undated member dates its group 0),
// oldest first; groups of one date keep the order of the answer. Newest first is the reverse.
export function group_order(groups: readonly PhotoGroup[], photos: readonly Photo[], order: DateOrder): number[] {
  const count = groups.length;
  const dates = new Float64Array(count);
  for (let g = 0; g < count; g += 1) {
    const { indices } = groups[g];
    let min = Infinity;
    for (let k = 0; k < indices.length; k += 1) min = Math.min(min, photos[indices[k]]?.taken ?? 0);
    dates[g] = min;
  }
  // A library of many groups sorts them as numbers, date and place packed in one: whole dates
  // within 2^31 s of 1970 and places under 2^21 fit exactly in a double.
  const packable = count < PLACES && dates.every((d) => Number.isInteger(d) && Math.abs(d) < 2 ** 31);
  const sorted: number[] = [];
  if (packable) {
    const packed = dates.map((d, g) => d * PLACES + g).sort();
    for (let k = 0; k < count; k += 1) sorted.push(packed[k] - Math.floor(packed[k] / PLACES) * PLACES);
  } else {
    for (let g = 0; g < count; g += 1) sorted.push(g);
    sorted.sort((a, b) => dates[a] - dates[b] || a - b);
  }
  return order === 'desc' ? sorted.reverse() : sorted;
}

const PLACES = 2 ** 21;

// The order of a view's groups, worked out once per view and order: the Duplicates tab and its
// keys ask for the same one.
const orders = new WeakMap<readonly PhotoGroup[], { photos: readonly Photo[]; order: DateOrder; shown: readonly number[] }>();

export function shown_order(groups: readonly PhotoGroup[], photos: readonly Photo[], order: DateOrder): readonly number[] {
  const known = orders.get(groups);
  if (known && known.photos === photos && known.order === order) return known.shown;
  const shown = group_order(groups, photos, order);
  orders.set(groups, { photos, order, shown });
  return shown;
}

// The slider's value as a percent of the 128 bits that may still differ, halves rounded up.
export function threshold_percent(value: number): number {
  return Math.round(((128 - value) / 128) * 100);
}

// The reasons that have a text of their own; any other reason reads as the general hint.
const WHY = {
  raw: 'group.why.raw',
  pixels: 'group.why.pixels',
  sharp: 'group.why.sharp',
  recent: 'group.why.recent',
  captured: 'group.why.captured',
  oldest: 'group.why.oldest',
  lossless: 'group.why.lossless',
  present: 'group.why.present',
} as const;

export type WhyKey = (typeof WHY)[keyof typeof WHY];

// The key that explains a reason, or null for the general hint.
export function why_key(reason: KeepReason | null): WhyKey | null {
  if (reason === null) return null;
  return reason in WHY ? WHY[reason as keyof typeof WHY] : null;
}

// The line under a group, and the reason words it takes. While the suggestion is kept: why it was
// suggested, or the general hint where no reason has words. Once another photo is kept, never the
// general hint (the rule that would have kept it): a photo the user chose is said to be their
// choice, beside which photo was suggested and why; a suggestion no longer on this computer is
// said to be gone.
export interface GroupHint {
  key: 'group.hint' | 'group.keptWhy' | 'group.chosen' | 'group.chosenWhy' | 'group.suggestionGone';
  why: WhyKey | null;
}

export function group_hint(reason: KeepReason | null, keptPos: number, suggested: number, suggestionHere: boolean): GroupHint {
  const why = why_key(reason);
  if (keptPos === suggested) return why === null ? { key: 'group.hint', why } : { key: 'group.keptWhy', why };
  // Only a photo here is kept in place of its suggestion by the page itself: any other is a choice.
  if (!suggestionHere) return { key: 'group.suggestionGone', why: null };
  return why === null ? { key: 'group.chosen', why } : { key: 'group.chosenWhy', why };
}

// Each group card's identity, in the order `shown`: its first member's path, which no other group
// has (groups share no member; were one shared, or missing, the card would add its place). A move
// renumbers the photos of every later group, but not their paths, so the cards it left in place
// keep their elements and measured heights; the path strings are those of the photos, so
// finding them costs no new text.
export function group_keys(shown: readonly number[], groups: readonly PhotoGroup[], photos: readonly Photo[]): string[] {
  const first = new Uint8Array(photos.length);
  return shown.map((g) => {
    const at = groups[g].indices[0];
    const path = photos[at]?.path ?? '';
    if (path === '' || first[at]) return `${path}\0${g}`;
    first[at] = 1;
    return path;
  });
}
