// The two inputs that are not buttons: the keyboard cursor of the Duplicates tab, and folders
// dropped anywhere on the window, which start a scan.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';

import { onDragDrop } from '../host';
import { type Cursor, cursor_in_view, duplicate_key } from './duplicate_keys';
import type { ReviewFlows } from './useReviewFlows';
import type { TrashFlows } from './useTrashFlows';

export type { Cursor };

// Keys typed into these belong to them.
const typing = (el: Element | null) => el?.tagName === 'INPUT' || el?.tagName === 'TEXTAREA';

export function useKeyboardAndDrop(review: ReviewFlows, trash: TrashFlows) {
  const [cursor, setCursor] = useState<Cursor | null>(null);
  const [dropping, setDropping] = useState(false);
  // Grows each time a key puts the cursor somewhere, so that its card is brought into view even
  // when the cursor stays where it was.
  const [shown, setShown] = useState(0);

  const latest = useRef({ review, trash, cursor });
  useLayoutEffect(() => {
    latest.current = { review, trash, cursor };
  });

  // A regroup or a new scan may shrink or remove the cursor's group: the cursor stays inside the
  // view, so that no key acts on a photo that is not there.
  const { view } = review;
  useEffect(() => {
    setCursor((c) => cursor_in_view(c, view?.groups ?? []));
  }, [view]);

  // The Duplicates tab's keys, only while that tab shows a view. Dialogs of their own (the viewer,
  // the compare view, the trash questions) and text fields keep their keys.
  const active = review.screen === 'results' && review.tab === 'duplicates' && view !== null;
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      const { review: r, trash: t, cursor: c } = latest.current;
      if (!r.view || typing(document.activeElement)) return;
      const compareShown = r.compareGroup !== null && r.view.groups[r.compareGroup] !== undefined;
      if (r.viewer !== null || compareShown || t.trashRequest !== null || t.emptyTrashConfirm) return;
      const outcome = duplicate_key(e.key, c, r.view.groups);
      if (!outcome) return;
      if (outcome.prevent) e.preventDefault();
      setCursor(outcome.cursor);
      if (outcome.cursor) setShown((n) => n + 1);
      if (outcome.keep) r.keep(outcome.keep.group, outcome.keep.pos);
      if (outcome.trash !== undefined) t.request_group_trash(outcome.trash);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [active]);

  useEffect(() => {
    if (shown === 0) return;
    document.querySelector('[data-cursor="true"]')?.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
  }, [shown]);

  // Once at load; without the subscription the page simply has no drag and drop.
  useEffect(() => {
    const subscription = onDragDrop((event) => {
      if (event.type === 'over') setDropping(true);
      else if (event.type === 'leave') setDropping(false);
      else if (event.type === 'drop') {
        setDropping(false);
        const paths = event.paths ?? [];
        const r = latest.current.review;
        if (paths.length > 0 && r.screen !== 'scanning') void r.start_scan(paths);
      }
    }).catch(() => null);
    return () => {
      subscription.then((stop) => stop?.()).catch(() => {});
    };
  }, []);

  return { cursor, setCursor, dropping };
}

export type KeyboardAndDrop = ReturnType<typeof useKeyboardAndDrop>;
