// While a full-window layer (the viewer, the compare view) is open, the page beneath it keeps
// still: no scrollbar shows through the layer and no key scrolls what cannot be seen. Layers may
// stack, so the page scrolls again only when the last one closes.
import { useEffect } from 'react';

let layers = 0;
let before = '';

export function useStillPage(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    const root = document.documentElement;
    if (layers++ === 0) {
      before = root.style.overflow;
      root.style.overflow = 'hidden';
    }
    return () => {
      if (--layers === 0) root.style.overflow = before;
    };
  }, [active]);
}
