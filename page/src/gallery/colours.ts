// The page's colour model: nine bins of the dominant hue, the order that runs once around the hue
// circle, and the cards of the Gallery's colour view.

// The shapes these functions read of a photo; the full records satisfy them.
export interface HueShare {
  hue: number;
  coverage: number | null;
}

export interface Coloured {
  colour: HueShare | null;
}

export interface ColourCardPhoto extends Coloured {
  size: number;
  taken: number;
  thumb: string | null;
  preview: string;
}

export type ColourKey =
  | 'red'
  | 'orange'
  | 'yellow'
  | 'green'
  | 'turquoise'
  | 'blue'
  | 'violet'
  | 'magenta'
  | 'unknown';

export interface ColourBin {
  key: ColourKey;
  // Exclusive upper bound of the hue; the last hue bin reaches past 360 to wrap round to the low
  // hues, and the bin of photos without a colour has none.
  bound: number | null;
  swatch: string;
}

export const colour_bins: readonly ColourBin[] = [
  { key: 'red', bound: 49, swatch: '#DC2828' },
  { key: 'orange', bound: 78.5, swatch: '#E6821E' },
  { key: 'yellow', bound: 106.75, swatch: '#EBCD28' },
  { key: 'green', bound: 165.6, swatch: '#28AA46' },
  { key: 'turquoise', bound: 206.5, swatch: '#1EB4AA' },
  { key: 'blue', bound: 301, swatch: '#285AC8' },
  { key: 'violet', bound: 320.75, swatch: '#783CBE' },
  { key: 'magenta', bound: 377.75, swatch: '#C83CBE' },
  { key: 'unknown', bound: null, swatch: '#9A9A97' },
];

const hue_bins = colour_bins.slice(0, 8);
// Hues below this belong to the bin that wraps round past 360.
const wrap_below = 377.75 - 360;

export function pick_colour_bin(colour: HueShare | null): ColourKey {
  if (colour === null) return 'unknown';
  const h = colour.hue < wrap_below ? colour.hue + 360 : colour.hue;
  for (const bin of hue_bins) {
    if ((bin.bound as number) > h) return bin.key;
  }
  return 'magenta';
}

// Sorts positions 0..n-1 by their keys; the sort is stable, so equal keys keep their order.
function order_by(keys: Float64Array, descending = false): number[] {
  const order = Array.from(keys, (_, i) => i);
  return order.sort(descending ? (a, b) => keys[b] - keys[a] : (a, b) => keys[a] - keys[b]);
}

// Photos with a colour in one turn round the hue circle that begins just after its widest empty
// stretch, then the photos without a colour; equal hues keep their given order.
export function sort_by_colour<T extends Coloured>(photos: readonly T[]): T[] {
  const coloured: T[] = [];
  const colourless: T[] = [];
  for (const p of photos) (p.colour === null ? colourless : coloured).push(p);
  if (coloured.length < 2) return [...coloured, ...colourless];

  const hue = Float64Array.from(coloured, (p) => (p.colour as HueShare).hue);
  const hues = hue.slice().sort();
  let start = hues[0];
  // The gap across 0 is looked at first, so it wins a tie with any inner gap.
  let widest = hues[0] + 360 - hues[hues.length - 1];
  for (let i = 1; i < hues.length; i++) {
    const gap = hues[i] - hues[i - 1];
    if (gap > widest) {
      widest = gap;
      start = hues[i];
    }
  }
  const turn = hue.map((h) => ((((h - start) % 360) + 360) % 360));
  return [...order_by(turn).map((i) => coloured[i]), ...colourless];
}

// Four covers spread over the dates of the bin's most colourful photos.
export function colour_card_covers(photos: readonly ColourCardPhoto[]): string[] {
  const coverage = Float64Array.from(photos, (p) => p.colour?.coverage ?? 0);
  const top = order_by(coverage, true).slice(0, Math.max(4, Math.ceil(photos.length / 4)));
  const chosen = order_by(Float64Array.from(top, (i) => photos[i].taken)).map((j) => photos[top[j]]);
  const m = chosen.length;
  const covers = m >= 4 ? [0, 1, 2, 3].map((h) => chosen[Math.floor((h * m) / 4)]) : chosen;
  return covers.map((p) => p.thumb ?? p.preview);
}

export interface ColourCard<T extends ColourCardPhoto> {
  key: ColourKey;
  swatch: string;
  photos: T[];
  covers: string[];
  bytes: number;
}

export function build_colour_cards<T extends ColourCardPhoto>(photos: readonly T[]): ColourCard<T>[] {
  const bins = new Map<ColourKey, T[]>();
  for (const p of photos) {
    const key = pick_colour_bin(p.colour);
    const bin = bins.get(key);
    if (bin) bin.push(p);
    else bins.set(key, [p]);
  }
  const cards: ColourCard<T>[] = [];
  for (const { key, swatch } of colour_bins) {
    const members = bins.get(key);
    if (!members) continue;
    cards.push({
      key,
      swatch,
      photos: key === 'unknown' ? members : sort_by_colour(members),
      covers: colour_card_covers(members),
      bytes: members.reduce((sum, p) => sum + p.size, 0),
    });
  }
  return cards;
}
