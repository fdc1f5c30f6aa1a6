// The pure parts of the Duplicates tab: the order of the group cards, the slider's percent and
// the hint under each group.
import type { KeepReason, Photo, PhotoGroup } from '../commands';

export type DateOrder = 'asc' | 'desc';

// Group indices by each group's earliest date taken (an undated member dates its group 0),
// oldest first; groups of one date keep the order of the answer. Newest first is the reverse.
export function group_order(groups: readonly PhotoGroup[], photos: readonly Photo[], order: DateOrder): number[] {
  const dates = groups.map((g) => {
    let min = Infinity;
    for (const i of g.indices) min = Math.min(min, photos[i]?.taken ?? 0);
    return min;
  });
  const sorted = groups.map((_, i) => i).sort((a, b) => dates[a] - dates[b] || a - b);
  return order === 'desc' ? sorted.reverse() : sorted;
}

// The slider's value as a percent of the 128 bits that may still differ, halves rounded up.
export function threshold_percent(value: number): number {
  return Math.round(((128 - value) / 128) * 100);
}

// The reasons that have a text of their own; any other reason reads as the general hint.
const WHY = { raw: 'group.why.raw', pixels: 'group.why.pixels', sharp: 'group.why.sharp', recent: 'group.why.recent' } as const;

// The key that explains a reason while the suggested photo is kept, or null for the general hint.
export function why_key(reason: KeepReason | null, keptPos: number, suggested: number) {
  if (reason === null || keptPos !== suggested) return null;
  return reason in WHY ? WHY[reason as keyof typeof WHY] : null;
}

// A group card keeps its identity while its members stay the same.
export function group_key(group: PhotoGroup): string {
  return group.indices.join('-');
}
