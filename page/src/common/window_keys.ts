// Keys pressed anywhere in the window, for one layer of the page. Only the layer on top listens
// (a dialog over the Duplicates tab takes its keys, the tab beneath gets none), so the listener is
// there only while `active`. A layer that becomes the top while a key is being handled starts
// listening from the next key on: a listener added during an event does not see that event.
import { useEffect, useRef } from 'react';

export function useWindowKeys(active: boolean, onKey: (e: KeyboardEvent) => void): void {
  // Made once per activation; it reads the latest handler through this.
  const latest = useRef(onKey);
  useEffect(() => {
    latest.current = onKey;
  });
  useEffect(() => {
    if (!active) return;
    const listener = (e: KeyboardEvent) => latest.current(e);
    window.addEventListener('keydown', listener);
    return () => window.removeEventListener('keydown', listener);
  }, [active]);
}
