// Which day cards of a long Gallery are drawn. A library of thousands of days would otherwise make
// and lay out thousands of cards (and their cover images) before the tab could show, and remove
// them all again to show the colour view: only the rows of cards in and near the window are drawn,
// and the list's padding stands for the rows above and below. The cards share one height per row
// and the list's columns come from its style sheet, so a row's height, measured on a drawn card,
// places every other row.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';

import { useScrollFrames } from '../shell/useScrollFrames';

// Up to this many cards every card is drawn.
export const DRAW_ALL_UP_TO = 120;
// Drawn beyond each edge of the window, in window heights.
const OVERSCAN = 1.5;

// Columns of the list, and the height of one row with the gap below it.
export interface GridModel {
  cols: number;
  row: number;
}

export interface GridRange {
  from: number;
  to: number;
  before: number;
  after: number;
}

// The cards [from, to) to draw for a list whose top lies at `top` in a window `height` high, with
// the space that the rows before and after them take.
export function grid_range(count: number, model: GridModel, top: number, height: number): GridRange {
  const cols = Math.max(1, model.cols);
  const row = Math.max(1, model.row);
  const rows = Math.ceil(count / cols);
  if (rows === 0) return { from: 0, to: 0, before: 0, after: 0 };
  const margin = height * OVERSCAN;
  const first = Math.min(rows - 1, Math.max(0, Math.floor((-top - margin) / row)));
  const last = Math.min(rows - 1, Math.max(first, Math.floor((-top + height + margin) / row)));
  return { from: first * cols, to: Math.min(count, (last + 1) * cols), before: first * row, after: (rows - 1 - last) * row };
}

const START: GridModel = { cols: 1, row: 190 };

// The range of cards to draw out of `count`, and a ref for the list element. Below the threshold
// the range is every card.
export function useDayWindow(count: number) {
  const windowed = count > DRAW_ALL_UP_TO;
  const list = useRef<HTMLUListElement | null>(null);
  const model = useRef<GridModel>(START);
  const [range, setRange] = useState<GridRange>(() => grid_range(count, START, 0, 800));

  const update = useCallback(() => {
    const el = list.current;
    if (!el || !windowed) return;
    const style = getComputedStyle(el);
    const cols = style.gridTemplateColumns.split(' ').filter(Boolean).length || 1;
    const card = el.firstElementChild;
    const row = card ? card.getBoundingClientRect().height + (parseFloat(style.rowGap) || 0) : model.current.row;
    model.current = { cols, row };
    const next = grid_range(count, model.current, el.getBoundingClientRect().top, window.innerHeight);
    setRange((r) =>
      r.from === next.from && r.to === next.to && Math.abs(r.before - next.before) < 0.5 && Math.abs(r.after - next.after) < 0.5
        ? r
        : next,
    );
  }, [count, windowed]);

  // After each drawing: the first one measures the real rows, later ones settle at once.
  useLayoutEffect(() => update());

  // Cards change height when the fonts arrive or the text changes language.
  useScrollFrames(windowed, update, list);

  return { list, range: windowed ? range : { from: 0, to: count, before: 0, after: 0 }, windowed };
}
