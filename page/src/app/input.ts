// The two inputs that are not buttons: the keyboard cursor of the Duplicates tab, and folders
// dropped anywhere on the window, which start a scan.
import { useEffect, useState } from 'react';

import { useWindowKeys } from '../common/window_keys';
import { shown_order } from '../review/duplicates';
import { onDragDrop } from '../host';
import { duplicate_key } from './duplicate_keys';
import type { ReviewState } from './review_state';
import { drop_paths } from './scan_flow';
import type { Flow } from './store';
import { request_group_trash } from './trash_flow';

// Keys typed into these belong to them.
const typing = (el: Element | null) => el?.tagName === 'INPUT' || el?.tagName === 'TEXTAREA';

// A control that acts on Enter or Space itself: a button (a photo card is one), a link, a tab.
const CONTROL = 'button, a[href], select, summary, [role="button"], [role="link"], [role="tab"], [role="checkbox"]';
const on_control = (el: Element | null) => el !== null && el !== document.body && el.closest(CONTROL) !== null;

// The Duplicates tab's keys, only while that tab shows a view and no layer lies over the page.
export function useDuplicateKeys(flow: Flow, state: ReviewState): void {
  const { screen, tab, view, overlays } = state;
  const active = screen === 'results' && tab === 'duplicates' && view !== null && overlays.length === 0;
  // Grows each time a key puts the cursor somewhere, so that its card is brought into view even
  // when the cursor stays where it was.
  const [moved, setMoved] = useState(0);

  useWindowKeys(active, (e) => {
    const { view: now, cursor, dupOrder } = flow.get();
    // Keys on the toast are its own: Enter or Space there presses Undo, not the cursor's photo.
    if (!now || typing(document.activeElement) || document.activeElement?.closest('.toast')) return;
    // The order of the group cards on screen.
    const shown = shown_order(now.groups, now.photos, dupOrder);
    const outcome = duplicate_key(e.key, cursor, now.groups, shown, on_control(document.activeElement));
    if (!outcome) return;
    if (outcome.prevent) e.preventDefault();
    flow.dispatch({ type: 'cursor', cursor: outcome.cursor });
    if (outcome.cursor) setMoved((n) => n + 1);
    if (outcome.keep) flow.dispatch({ type: 'keep', group: outcome.keep.group, pos: outcome.keep.pos });
    if (outcome.trash !== undefined) request_group_trash(flow, outcome.trash);
  });

  useEffect(() => {
    if (moved === 0) return;
    // Glides to the card, unless the user asked for less motion: then it is there at once.
    const still = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
    document.querySelector('[data-cursor="true"]')?.scrollIntoView({ block: 'nearest', behavior: still ? 'auto' : 'smooth' });
  }, [moved]);
}

// Once at load; without the subscription the page simply has no drag and drop.
export function useDrop(flow: Flow): void {
  useEffect(() => {
    const subscription = onDragDrop((event) => {
      if (event.type === 'over') flow.dispatch({ type: 'dropping', dropping: true });
      else if (event.type === 'leave') flow.dispatch({ type: 'dropping', dropping: false });
      else if (event.type === 'drop') {
        flow.dispatch({ type: 'dropping', dropping: false });
        drop_paths(flow, event.paths ?? [], event.folders);
      }
    }).catch(() => null);
    return () => {
      subscription.then((stop) => stop?.()).catch(() => {});
    };
  }, [flow]);
}
