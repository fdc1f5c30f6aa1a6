// Which items of a long list are drawn (the Duplicates tab's group cards, the Gallery's day cards).
// A library with thousands of them would otherwise make and lay out every card and its images
// before the tab could show: only the rows of items in and near the window are drawn, and the
// rows above and below stand as empty space of their height, as measured once drawn, else
// estimated. The list may be a grid: its columns come from its style sheet, and a row is as high
// as its highest item. One item can be asked to be drawn wherever it is (the keyboard cursor's, so
// that it can be scrolled to).
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';

import { DRAW_ALL_UP_TO, OVERSCAN } from './tuning';

export type WindowItem = { kind: 'item'; at: number } | { kind: 'gap'; height: number; from: number };

// Offsets of the rows from the top of the list: offsets[r] is where row r starts, the last one is
// the list's height.
export function row_offsets(heights: readonly number[]): Float64Array {
  const out = new Float64Array(heights.length + 1);
  for (let i = 0; i < heights.length; i += 1) out[i + 1] = out[i] + heights[i];
  return out;
}

// The first row whose bottom lies below `y`.
export function row_at(offsets: Float64Array, y: number): number {
  let lo = 0;
  let hi = offsets.length - 2;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] <= y) lo = mid + 1;
    else hi = mid;
  }
  return Math.max(0, lo);
}

// The items of rows [first, last] and of the row `keep`, `cols` to a row, `count` in all, with gaps
// standing for the rows between and around them.
export function window_items(
  offsets: Float64Array,
  cols: number,
  count: number,
  first: number,
  last: number,
  keep: number | null,
): WindowItem[] {
  const rows = offsets.length - 1;
  const drawn = [];
  for (let r = Math.max(0, first); r <= Math.min(last, rows - 1); r += 1) drawn.push(r);
  if (keep !== null && keep >= 0 && keep < rows && (keep < first || keep > last)) {
    drawn.push(keep);
    drawn.sort((a, b) => a - b);
  }
  const items: WindowItem[] = [];
  let next = 0;
  for (const r of drawn) {
    if (r > next) items.push({ kind: 'gap', height: offsets[r] - offsets[next], from: next * cols });
    for (let at = r * cols; at < Math.min(count, (r + 1) * cols); at += 1) items.push({ kind: 'item', at });
    next = r + 1;
  }
  if (next < rows) items.push({ kind: 'gap', height: offsets[rows] - offsets[next], from: next * cols });
  return items;
}

export interface ListWindowOptions {
  // The items' identities, in the order shown: a measured height belongs to its item.
  keys: readonly string[];
  // The height of an item not measured yet, with the margin below it.
  estimate?: (at: number) => number;
  // An item to draw wherever it is, or null.
  keep?: number | null;
  // Told every drawn item's element as it is measured; answers whether what it learnt from it
  // changes the estimates.
  learn?: (el: HTMLElement) => boolean;
}

// Until a first item has been measured.
const FIRST_GUESS = 200;

// Answers the items to draw, a ref for the list element, and `observe`, to be given every drawn
// item's element with its position (as a ref callback: it answers the cleanup).
export function useListWindow<E extends HTMLElement>({ keys, estimate, keep = null, learn }: ListWindowOptions) {
  const count = keys.length;
  const windowed = count > DRAW_ALL_UP_TO;
  const list = useRef<E | null>(null);
  const measured = useRef(new Map<string, number>());
  const [version, setVersion] = useState(0);
  const [layout, setLayout] = useState({ cols: 1, gap: 0 });
  const [range, setRange] = useState<[number, number]>([0, 10]);
  const rules = useRef({ estimate, learn });
  useEffect(() => {
    rules.current = { estimate, learn };
  });

  const pending = useRef(0);
  const later = useCallback(() => {
    if (pending.current) return;
    pending.current = requestAnimationFrame(() => {
      pending.current = 0;
      setVersion((v) => v + 1);
    });
  }, []);
  useEffect(() => () => cancelAnimationFrame(pending.current), []);

  const offsets = useMemo(() => {
    const sizes = [...measured.current.values()];
    const mean = sizes.length > 0 ? sizes.reduce((a, b) => a + b, 0) / sizes.length : FIRST_GUESS;
    const height = (at: number) => measured.current.get(keys[at]) ?? rules.current.estimate?.(at) ?? mean;
    const { cols, gap } = layout;
    const rows: number[] = [];
    for (let r = 0; r * cols < count; r += 1) {
      let tallest = 0;
      for (let at = r * cols; at < Math.min(count, (r + 1) * cols); at += 1) tallest = Math.max(tallest, height(at));
      rows.push(tallest + gap);
    }
    return row_offsets(rows);
    // `version` counts the measurements that changed heights.
  }, [keys, count, layout, version]);

  // The rows in and near the window, from where the list lies on the page, and the list's columns.
  const update = useCallback(() => {
    const el = list.current;
    if (!el || !windowed) return;
    const style = getComputedStyle(el);
    const grid = style.display.includes('grid');
    const cols = grid ? style.gridTemplateColumns.split(' ').filter(Boolean).length || 1 : 1;
    const gap = grid ? parseFloat(style.rowGap) || 0 : 0;
    setLayout((l) => (l.cols === cols && Math.abs(l.gap - gap) < 0.5 ? l : { cols, gap }));
    const top = el.getBoundingClientRect().top;
    const margin = window.innerHeight * OVERSCAN;
    const first = row_at(offsets, -top - margin);
    const last = row_at(offsets, -top + window.innerHeight + margin);
    setRange((r) => (r[0] === first && r[1] === last ? r : [first, last]));
  }, [offsets, windowed]);

  useLayoutEffect(() => update(), [update]);

  // Scrolling and resizing move the window over the list, at most once a frame.
  useEffect(() => {
    if (!windowed) return;
    let frame = 0;
    let width = window.innerWidth;
    const soon = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        update();
      });
    };
    const onResize = () => {
      // A new width makes every height a guess again.
      if (window.innerWidth !== width) {
        width = window.innerWidth;
        measured.current.clear();
        later();
      }
      soon();
    };
    window.addEventListener('scroll', soon, { passive: true });
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('scroll', soon);
      window.removeEventListener('resize', onResize);
      cancelAnimationFrame(frame);
    };
  }, [windowed, update, later]);

  // Heights of the drawn items, and what the caller learns from them.
  const keyOf = useRef(new WeakMap<Element, string>());
  const observer = useMemo(() => {
    if (!windowed || typeof ResizeObserver === 'undefined') return null;
    return new ResizeObserver((entries) => {
      let changed = false;
      for (const entry of entries) {
        const el = entry.target as HTMLElement;
        const key = keyOf.current.get(el);
        if (key === undefined) continue;
        const height = el.getBoundingClientRect().height + (parseFloat(getComputedStyle(el).marginBottom) || 0);
        if (rules.current.learn?.(el)) changed = true;
        if (Math.abs((measured.current.get(key) ?? -1) - height) > 0.5) {
          measured.current.set(key, height);
          changed = true;
        }
      }
      if (changed) later();
    });
  }, [windowed, later]);
  useEffect(() => () => observer?.disconnect(), [observer]);

  const observe = useCallback(
    (el: HTMLElement | null, at: number) => {
      if (!observer || !el) return undefined;
      keyOf.current.set(el, keys[at]);
      observer.observe(el);
      return () => {
        observer.unobserve(el);
        keyOf.current.delete(el);
      };
    },
    [observer, keys],
  );

  const items = useMemo<WindowItem[]>(() => {
    if (!windowed) return keys.map((_, at) => ({ kind: 'item', at }) as const);
    const keepRow = keep === null ? null : Math.floor(keep / layout.cols);
    return window_items(offsets, layout.cols, count, range[0], range[1], keepRow);
  }, [windowed, keys, offsets, layout, count, range, keep]);

  return { items, list, observe };
}

// The space the gaps at either end of a window stand for, for a list that draws them as padding
// (a grid, where an element of its own would take a cell).
export function edge_gaps(items: readonly WindowItem[]): { before: number; after: number } {
  const first = items[0];
  const last = items[items.length - 1];
  return {
    before: first?.kind === 'gap' ? first.height : 0,
    after: last?.kind === 'gap' && last !== first ? last.height : 0,
  };
}
