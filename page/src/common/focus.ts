// Where the keyboard focus goes when the control that had it goes away (a layer closes, a card
// leaves the list, a button is disabled): back to that control while it is still there, else to
// the control still there that stood nearest to it, never to the page's body.
//
// A place of the focus is noted with where it stood on screen and the elements around it; the
// nearest control is looked for in the closest of those that is still in the page.

const CONTROLS =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export interface FocusAnchor {
  element: HTMLElement;
  // Where it stood when it was noted.
  rect: DOMRect;
  // Its ancestors, nearest first, up to the page's body (not included).
  around: Element[];
}

// Whether the element can have the focus now: in the page, drawn, not disabled, not beneath a
// layer (inert).
export function can_take_focus(el: Element | null | undefined): el is HTMLElement {
  if (!(el instanceof HTMLElement) || el === document.body || !el.isConnected) return false;
  if ((el as HTMLButtonElement).disabled === true || el.closest('[inert]')) return false;
  return el.getClientRects().length > 0;
}

// The controls inside `root` that Tab reaches and that can have the focus now, in document order.
export function controls_in(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(CONTROLS)].filter(can_take_focus);
}

export function anchor_of(element: HTMLElement): FocusAnchor {
  const around: Element[] = [];
  for (let e = element.parentElement; e && e !== document.body; e = e.parentElement) around.push(e);
  return { element, rect: element.getBoundingClientRect(), around };
}

// The place of the focus now, or null when no control has it.
export function focus_anchor(): FocusAnchor | null {
  const active = document.activeElement;
  return can_take_focus(active) ? anchor_of(active) : null;
}

const centre = (r: DOMRect) => [r.left + r.width / 2, r.top + r.height / 2];

// Of these controls, the one nearest to where the anchor stood; one in sight before one out of it.
function nearest(controls: HTMLElement[], rect: DOMRect): HTMLElement | null {
  const [x, y] = centre(rect);
  let best: HTMLElement | null = null;
  let bestScore = Infinity;
  for (const c of controls) {
    const r = c.getBoundingClientRect();
    const [cx, cy] = centre(r);
    const inSight = r.bottom > 0 && r.top < window.innerHeight && r.right > 0 && r.left < window.innerWidth;
    const score = Math.hypot(cx - x, cy - y) + (inSight ? 0 : 1e7);
    if (score < bestScore) [best, bestScore] = [c, score];
  }
  return best;
}

// Gives the focus back to the anchor's control, or to the one nearest to it that is still there;
// false when there is none.
export function return_focus(anchor: FocusAnchor): boolean {
  if (can_take_focus(anchor.element)) {
    anchor.element.focus();
    return true;
  }
  for (const place of anchor.around) {
    if (!place.isConnected || place.closest('[inert]')) continue;
    const near = nearest(controls_in(place), anchor.rect);
    if (near) {
      near.focus();
      return true;
    }
  }
  return false;
}
