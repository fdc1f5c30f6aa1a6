// The zoom and pan of a full-window photo view (the viewer, the compare view): the state, the
// wheel over the surface, dragging to pan and the zoom keys. Each view says how a step and a wheel
// turn zoom and when a drag pans.
import { type PointerEvent, useEffect, useRef, useState } from 'react';

import { FITTED, type Pan, type ZoomState } from './zoom';

export interface ZoomPanRules {
  // The state after zooming by `factor` from the buttons or keys.
  step: (v: ZoomState, factor: number) => ZoomState;
  // The state after one wheel event over `surface`.
  wheel: (v: ZoomState, e: WheelEvent, surface: Element) => ZoomState;
  // Whether a drag pans at this state.
  canPan: (v: ZoomState) => boolean;
  // Buttons and keys zoom in by this factor and out by its inverse.
  factor: number;
}

export function useZoomPan(rules: ZoomPanRules, shown: boolean) {
  const [view, setView] = useState<ZoomState>(FITTED);
  const surface = useRef<HTMLDivElement>(null);
  const dragStart = useRef<Pan | null>(null);
  const latest = useRef(rules);
  useEffect(() => {
    latest.current = rules;
  });

  // The wheel zooms instead of scrolling the page beneath; React's own wheel listeners are
  // passive and could not stop the scroll.
  useEffect(() => {
    const el = surface.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      setView((v) => latest.current.wheel(v, e, el));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [shown]);

  const zoomIn = () => setView((v) => rules.step(v, rules.factor));
  const zoomOut = () => setView((v) => rules.step(v, 1 / rules.factor));

  // "+" or "=" in, "-" out, "0" back to fitted; answers whether the key was one of these.
  const zoomKey = (key: string): boolean => {
    if (key === '+' || key === '=') zoomIn();
    else if (key === '-') zoomOut();
    else if (key === '0') setView(FITTED);
    else return false;
    return true;
  };

  const endDrag = () => {
    dragStart.current = null;
  };
  const drag = {
    onPointerDown: (e: PointerEvent) => {
      if (!rules.canPan(view) || e.button !== 0) return;
      dragStart.current = { x: e.clientX - view.pan.x, y: e.clientY - view.pan.y };
      (e.target as Element).setPointerCapture?.(e.pointerId);
    },
    onPointerMove: (e: PointerEvent) => {
      const start = dragStart.current;
      if (!start) return;
      setView((v) => ({ zoom: v.zoom, pan: { x: e.clientX - start.x, y: e.clientY - start.y } }));
    },
    onPointerUp: endDrag,
    onPointerCancel: endDrag,
  };

  return { view, setView, surface, drag, zoomIn, zoomOut, zoomKey };
}
