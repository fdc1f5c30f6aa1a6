// The keyboard focus follows the top layer of the stack: a layer that comes on top takes the focus
// (its frame; a dialog with a starting control moves it there itself), Tab and Shift+Tab go round
// the top layer's controls only, and when a layer goes the focus returns to the control that opened
// it, or to the one nearest to it that is still there. Everything beneath the top layer is inert
// (see Overlays.tsx and App.tsx), so neither a key nor a click reaches it.
//
// Whatever else takes away the control that has the focus (a card that leaves the list after a
// move, a batch put back, a button that is disabled), the focus goes to the nearest control still
// there, never to the page's body (`useFocusKeeper`).
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';

import { anchor_of, can_take_focus, controls_in, focus_anchor, return_focus, type FocusAnchor } from '../common/focus';
import type { Overlay, OverlayKind } from './overlays';

// The element that draws the layer of this kind (see Overlays.tsx).
export const layer_element = (kind: OverlayKind) => document.querySelector<HTMLElement>(`[data-layer="${kind}"]`);

// The layer's frame: its dialog box, the viewer or the compare view, which can hold the focus.
const frame_of = (kind: OverlayKind) => layer_element(kind)?.querySelector<HTMLElement>('[role="dialog"]') ?? null;

const can_focus = (el: Element | null): el is HTMLElement =>
  el instanceof HTMLElement && el !== document.body && el.isConnected && !el.closest('[inert]');

// Where the focus goes when no control opened what closed and none stood near: the first control
// of the top layer, else of the screen (its main element), else of the page.
function focus_first(): void {
  const layers = document.querySelectorAll('[data-layer]');
  const top = layers[layers.length - 1];
  for (const place of [top, document.querySelector('.app-page main'), document.querySelector('.app-page')]) {
    const first = place && controls_in(place)[0];
    if (first) {
      first.focus();
      return;
    }
  }
}

// Gives the focus back to where the anchor was, or near it; with no anchor, or nothing near it,
// to the first control there is.
export function focus_back(anchor: FocusAnchor | null | undefined): void {
  if (!anchor || !return_focus(anchor)) focus_first();
}

export function useLayerFocus(stack: readonly Overlay[]): void {
  // Where the focus was when each layer opened.
  const openers = useRef(new Map<OverlayKind, FocusAnchor | null>());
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
      const own = had instanceof HTMLElement && had.isConnected && !layer_element(kind)?.contains(had) ? anchor_of(had) : null;
      openers.current.set(kind, own ?? inherited);
    }
    if (topNow !== topBefore) {
      const back = topBefore === undefined ? null : openers.current.get(topBefore);
      if (topNow !== undefined && added.includes(topNow)) frame_of(topNow)?.focus({ preventScroll: true });
      else if (back && can_take_focus(back.element)) back.element.focus({ preventScroll: true });
      else if (topNow !== undefined) frame_of(topNow)?.focus({ preventScroll: true });
      // The page again, and what opened the layer has gone (or nothing did, as for the guide at
      // the first start): the control nearest to where it was, else the screen's first one.
      else focus_back(back);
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
      // The controls of the layer that Tab reaches, in document order.
      const items = controls_in(root);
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

// Keeps the focus on a control of the page: when the one that has it is taken away or disabled
// while nothing else took the focus, the nearest control still there takes it. A control the user
// left on purpose (a click elsewhere, another window) is not given the focus again. Beneath a
// layer the page has no focus to keep: the layer looks after its own.
export function useFocusKeeper(root: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const el = root.current;
    if (!el) return;
    let last: FocusAnchor | null = focus_anchor();
    const noted = (e: FocusEvent) => {
      if (e.target instanceof HTMLElement && can_take_focus(e.target)) last = anchor_of(e.target);
    };
    const left = (e: FocusEvent) => {
      if (e.relatedTarget !== null) return;
      const from = e.target as Element | null;
      // Judged once the page has done what it was doing: a control being removed may let the
      // focus go first.
      queueMicrotask(() => {
        if (last?.element === from && can_take_focus(from) && !has_focus()) last = null;
      });
    };
    const check = () => {
      if (last === null || has_focus()) return;
      const active = document.activeElement;
      if (active instanceof HTMLElement && active.isConnected && active.closest('[inert]')) return;
      const anchor = last;
      last = null;
      focus_back(anchor);
    };
    const watch = new MutationObserver(check);
    watch.observe(el, { subtree: true, childList: true, attributes: true, attributeFilter: ['disabled', 'inert', 'hidden'] });
    document.addEventListener('focusin', noted);
    document.addEventListener('focusout', left);
    return () => {
      watch.disconnect();
      document.removeEventListener('focusin', noted);
      document.removeEventListener('focusout', left);
    };
  }, [root]);
}

// Whether a control of the page has the focus: not the body, and not one removed or disabled.
function has_focus(): boolean {
  const active = document.activeElement;
  return (
    active instanceof HTMLElement &&
    active !== document.body &&
    active.isConnected &&
    (active as HTMLButtonElement).disabled !== true
  );
}
