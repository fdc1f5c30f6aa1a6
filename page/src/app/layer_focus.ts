// The keyboard focus follows the top layer of the stack: a layer that comes on top takes the focus
// (its frame; a dialog with a starting control moves it there itself), Tab and Shift+Tab go round
// the top layer's controls only, and when a layer goes the focus returns to the control that opened
// it. Everything beneath the top layer is inert (see Overlays.tsx and App.tsx), so neither a key
// nor a click reaches it.
import { useEffect, useLayoutEffect, useRef } from 'react';

import type { Overlay, OverlayKind } from './overlays';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// The element that draws the layer of this kind (see Overlays.tsx).
export const layer_element = (kind: OverlayKind) => document.querySelector<HTMLElement>(`[data-layer="${kind}"]`);

// The layer's frame: its dialog box, the viewer or the compare view, which can hold the focus.
const frame_of = (kind: OverlayKind) => layer_element(kind)?.querySelector<HTMLElement>('[role="dialog"]') ?? null;

// The controls of a layer that Tab reaches, in document order.
function tabbables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.getClientRects().length > 0 && !el.closest('[inert]'));
}

const can_focus = (el: Element | null): el is HTMLElement =>
  el instanceof HTMLElement && el !== document.body && el.isConnected && !el.closest('[inert]');

export function useLayerFocus(stack: readonly Overlay[]): void {
  // The control that had the focus when each layer opened.
  const openers = useRef(new Map<OverlayKind, HTMLElement | null>());
  const shown = useRef<OverlayKind[]>([]);
  // The element focused last: a control that went away with a closing layer (Send's "To a file",
  // which opens Export) leaves the document with nothing focused.
  const lastFocused = useRef<Element | null>(null);
  useEffect(() => {
    const note = (e: FocusEvent) => {
      lastFocused.current = e.target as Element;
    };
    document.addEventListener('focusin', note);
    return () => document.removeEventListener('focusin', note);
  }, []);

  // Before the layers' own effects, which may move the focus to their starting control.
  useLayoutEffect(() => {
    const now = stack.map((o) => o.kind);
    const before = shown.current;
    shown.current = now;
    const added = now.filter((k) => !before.includes(k));
    const removed = before.filter((k) => !now.includes(k));
    const topBefore = before.at(-1);
    const topNow = now.at(-1);
    // A layer that replaces another (Export after Send) goes back where that one would have.
    const inherited = removed.length > 0 ? (openers.current.get(removed[removed.length - 1]) ?? null) : null;
    const had = can_focus(document.activeElement) ? document.activeElement : lastFocused.current;
    for (const kind of added) {
      const own = had?.isConnected && !layer_element(kind)?.contains(had) ? (had as HTMLElement) : null;
      openers.current.set(kind, own ?? inherited);
    }
    if (topNow !== topBefore) {
      const back = topBefore === undefined ? null : openers.current.get(topBefore);
      if (topNow !== undefined && added.includes(topNow)) frame_of(topNow)?.focus({ preventScroll: true });
      else if (back && can_focus(back)) back.focus({ preventScroll: true });
      else if (topNow !== undefined) frame_of(topNow)?.focus({ preventScroll: true });
    }
    for (const kind of removed) openers.current.delete(kind);
  }, [stack]);

  const top = stack.at(-1)?.kind;
  useEffect(() => {
    if (top === undefined) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Tab' || e.defaultPrevented) return;
      const root = layer_element(top);
      if (!root) return;
      const items = tabbables(root);
      const active = document.activeElement;
      const at = items.indexOf(active as HTMLElement);
      const inside = active !== null && root.contains(active);
      let to: HTMLElement | null | undefined;
      if (items.length === 0) to = frame_of(top);
      else if (e.shiftKey && at <= 0) to = items[items.length - 1];
      else if (!e.shiftKey && (!inside || at === items.length - 1)) to = items[0];
      if (to === undefined) return;
      e.preventDefault();
      to?.focus();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [top]);
}
