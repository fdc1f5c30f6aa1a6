// How high a Duplicates group card is before it has been drawn: its label, foot and padding, and
// its photo cards in rows of the grid's columns. The figures are learnt from the cards drawn so
// far (see the list window in common/).
import { useMemo, useRef } from 'react';

interface Model {
  cols: number;
  cardHeight: number;
  gap: number;
  chrome: number;
}

const START: Model = { cols: 3, cardHeight: 260, gap: 14, chrome: 150 };

// `members`[i] is how many photos card i holds.
export function useGroupEstimate(members: readonly number[]) {
  const model = useRef<Model>(START);
  return useMemo(
    () => ({
      estimate(at: number): number {
        const m = model.current;
        const rows = Math.ceil((members[at] ?? 1) / m.cols);
        return m.chrome + rows * m.cardHeight + (rows - 1) * m.gap;
      },
      // From one drawn group card: the grid's columns and gaps, a photo card's height, and what
      // the card's own parts add.
      learn(el: HTMLElement): boolean {
        const grid = el.querySelector('.group-grid');
        const card = el.querySelector('.photo-card');
        if (!grid || !card) return false;
        const style = getComputedStyle(grid);
        const cols = style.gridTemplateColumns.split(' ').filter(Boolean).length || 1;
        const gap = parseFloat(style.rowGap) || 0;
        const cardHeight = card.getBoundingClientRect().height;
        const rows = Math.ceil(grid.childElementCount / cols);
        const height = el.getBoundingClientRect().height + (parseFloat(getComputedStyle(el).marginBottom) || 0);
        const chrome = height - rows * cardHeight - (rows - 1) * gap;
        const m = model.current;
        if (m.cols === cols && Math.abs(m.cardHeight - cardHeight) <= 0.5 && Math.abs(m.chrome - chrome) <= 0.5) return false;
        model.current = { cols, cardHeight, gap, chrome };
        return true;
      },
    }),
    [members],
  );
}
