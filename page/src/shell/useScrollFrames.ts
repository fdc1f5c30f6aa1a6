// A long list that draws only what lies in and near the window follows the window as it scrolls
// or resizes (and, given one, as an element changes size), at most once a frame.
import { type RefObject, useEffect } from 'react';

export function useScrollFrames(enabled: boolean, update: () => void, watch?: RefObject<Element | null>): void {
  useEffect(() => {
    if (!enabled) return;
    let frame = 0;
    const later = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        update();
      });
    };
    window.addEventListener('scroll', later, { passive: true });
    window.addEventListener('resize', later);
    const observer = watch && typeof ResizeObserver !== 'undefined' ? new ResizeObserver(later) : null;
    if (watch?.current) observer?.observe(watch.current);
    return () => {
      window.removeEventListener('scroll', later);
      window.removeEventListener('resize', later);
      observer?.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [enabled, update, watch]);
}
