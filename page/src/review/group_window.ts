// Which group cards of a long Duplicates tab are drawn. A library with thousands of groups would
// otherwise lay out and paint tens of thousands of photo cards before the tab could show: only the
// cards in and near the window are drawn, the others stand as empty space of their height (as
// measured once drawn, else estimated from the cards drawn so far), and the group under the
// keyboard cursor is always drawn, so that it can be scrolled to.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';

import { useScrollFrames } from '../shell/useScrollFrames';

// Up to this many groups every card is drawn.
export const DRAW_ALL_UP_TO = 120;
// Drawn beyond each edge of the window, in window heights.
const OVERSCAN = 1.5;

export type WindowItem = { kind: 'card'; at: number } | { kind: 'gap'; height: number; from: number };

// The layout the estimates follow, from the cards drawn so far: the height of one photo card and
// of a group card's own parts (label, foot, padding, margin), and the columns of a grid.
interface Model {
  cols: number;
  cardHeight: number;
  gap: number;
  chrome: number;
}

const START: Model = { cols: 3, cardHeight: 260, gap: 14, chrome: 150 };

// Offsets of the cards from the top of the list: offsets[i] is where card i starts, the last one
// is the list's height.
export function card_offsets(heights: readonly number[]): Float64Array {
  const out = new Float64Array(heights.length + 1);
  for (let i = 0; i < heights.length; i += 1) out[i + 1] = out[i] + heights[i];
  return out;
}

// The first card whose bottom lies below `y`.
function card_at(offsets: Float64Array, y: number): number {
  let lo = 0;
  let hi = offsets.length - 2;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] <= y) lo = mid + 1;
    else hi = mid;
  }
  return Math.max(0, lo);
}

// The cards drawn for the range [first, last] and an extra card, with gaps standing for the rest.
export function window_items(offsets: Float64Array, first: number, last: number, extra: number | null): WindowItem[] {
  const count = offsets.length - 1;
  const drawn = [];
  for (let i = Math.max(0, first); i <= Math.min(last, count - 1); i += 1) drawn.push(i);
  if (extra !== null && extra >= 0 && extra < count && (extra < first || extra > last)) {
    drawn.push(extra);
    drawn.sort((a, b) => a - b);
  }
  const items: WindowItem[] = [];
  let next = 0;
  for (const at of drawn) {
    if (at > next) items.push({ kind: 'gap', height: offsets[at] - offsets[next], from: next });
    items.push({ kind: 'card', at });
    next = at + 1;
  }
  if (next < count) items.push({ kind: 'gap', height: offsets[count] - offsets[next], from: next });
  return items;
}

// `keys` identify the cards in the order shown, `members`[i] is how many photos card i holds;
// `keep` is a card to draw wherever it is (the cursor's), or null. Answers the items to draw, a
// ref for the list element, and `observe`, to be given every drawn card's element with its key.
export function useGroupWindow(keys: readonly string[], members: readonly number[], keep: number | null) {
  const windowed = keys.length > DRAW_ALL_UP_TO;
  const list = useRef<HTMLDivElement | null>(null);
  const measured = useRef(new Map<string, number>());
  const model = useRef<Model>(START);
  const [version, setVersion] = useState(0);
  const [range, setRange] = useState<[number, number]>([0, 20]);
  const pending = useRef(0);

  const later = useCallback(() => {
    if (pending.current) return;
    pending.current = requestAnimationFrame(() => {
      pending.current = 0;
      setVersion((v) => v + 1);
    });
  }, []);

  const offsets = useMemo(() => {
    const m = model.current;
    const heights = keys.map((key, i) => {
      const known = measured.current.get(key);
      if (known !== undefined) return known;
      const rows = Math.ceil(members[i] / m.cols);
      return m.chrome + rows * m.cardHeight + (rows - 1) * m.gap;
    });
    return card_offsets(heights);
    // `version` counts the measurements that changed heights.
  }, [keys, members, version]);

  // The cards in and near the window, from where the list lies on the page.
  const update = useCallback(() => {
    const el = list.current;
    if (!el) return;
    const top = el.getBoundingClientRect().top;
    const margin = window.innerHeight * OVERSCAN;
    const first = card_at(offsets, -top - margin);
    const last = card_at(offsets, -top + window.innerHeight + margin);
    setRange((r) => (r[0] === first && r[1] === last ? r : [first, last]));
  }, [offsets]);

  useLayoutEffect(() => {
    if (windowed) update();
  }, [windowed, update]);

  useScrollFrames(windowed, update);

  // Heights of the drawn cards, and from them the model of the ones not drawn yet.
  const keyOf = useRef(new WeakMap<Element, string>());
  const observer = useMemo(() => {
    if (!windowed || typeof ResizeObserver === 'undefined') return null;
    return new ResizeObserver((entries) => {
      let changed = false;
      for (const entry of entries) {
        const el = entry.target as HTMLElement;
        const key = keyOf.current.get(el);
        if (key === undefined) continue;
        const margin = parseFloat(getComputedStyle(el).marginBottom) || 0;
        const height = el.getBoundingClientRect().height + margin;
        const grid = el.querySelector('.group-grid');
        const card = el.querySelector('.photo-card');
        if (grid && card) {
          const style = getComputedStyle(grid);
          const cols = style.gridTemplateColumns.split(' ').filter(Boolean).length || 1;
          const gap = parseFloat(style.rowGap) || 0;
          const cardHeight = card.getBoundingClientRect().height;
          const rows = Math.ceil(grid.childElementCount / cols);
          const chrome = height - rows * cardHeight - (rows - 1) * gap;
          const m = model.current;
          if (m.cols !== cols || Math.abs(m.cardHeight - cardHeight) > 0.5 || Math.abs(m.chrome - chrome) > 0.5) {
            model.current = { cols, cardHeight, gap, chrome };
            changed = true;
          }
        }
        if (Math.abs((measured.current.get(key) ?? -1) - height) > 0.5) {
          measured.current.set(key, height);
          changed = true;
        }
      }
      if (changed) later();
    });
  }, [windowed, later]);

  useEffect(() => () => observer?.disconnect(), [observer]);

  // A new width makes every height a guess again.
  useEffect(() => {
    if (!windowed) return;
    let width = window.innerWidth;
    const onResize = () => {
      if (window.innerWidth === width) return;
      width = window.innerWidth;
      measured.current.clear();
      later();
    };
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, [windowed, later]);

  // For a drawn card's ref: watches its height until it is removed.
  const observe = useCallback(
    (el: HTMLElement, key: string) => {
      if (!observer) return undefined;
      keyOf.current.set(el, key);
      observer.observe(el);
      return () => {
        observer.unobserve(el);
        keyOf.current.delete(el);
      };
    },
    [observer],
  );

  const items = useMemo<WindowItem[]>(
    () =>
      windowed ? window_items(offsets, range[0], range[1], keep) : keys.map((_, at) => ({ kind: 'card', at }) as const),
    [windowed, offsets, range, keep, keys],
  );

  return { items, list, observe };
}
