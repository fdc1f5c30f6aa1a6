// A layer of the stack that comes by itself (see `arrives_unasked`) arrives while the user is at
// something else: a click or a key that reaches it in its first moments was meant for that, and so
// is the click a key makes when it is let go later (Space). Each press on the layer notes whether
// it came early; an early one goes no further and moves no focus, and the click after it is
// dropped. The layer's own controls, its backdrop and its Escape never see them.
import { useLayoutEffect, type RefObject } from 'react';

import { after } from '../common/timers';
import { UNASKED_LAYER_GUARD_MS } from '../common/tuning';

const PRESSES = ['pointerdown', 'mousedown', 'keydown'];

export function useFirstMoments(layer: RefObject<HTMLElement | null>, guarded: boolean): void {
  // From the layer's first frame on: before its own effects, and before any press can reach it.
  useLayoutEffect(() => {
    const el = layer.current;
    if (!guarded || !el) return;
    let ready = false;
    let early = false;
    const cancel = after(UNASKED_LAYER_GUARD_MS, () => {
      ready = true;
    });
    const press = (e: Event) => {
      early = !ready;
      if (!early) return;
      e.stopPropagation();
      // A pointer's focus comes with its mousedown, which preventing its pointerdown would leave
      // out altogether.
      if (e.type !== 'pointerdown') e.preventDefault();
    };
    const click = (e: Event) => {
      if (ready && !early) return;
      e.stopPropagation();
      e.preventDefault();
    };
    for (const kind of PRESSES) el.addEventListener(kind, press, true);
    el.addEventListener('click', click, true);
    return () => {
      cancel();
      for (const kind of PRESSES) el.removeEventListener(kind, press, true);
      el.removeEventListener('click', click, true);
    };
  }, [layer, guarded]);
}
