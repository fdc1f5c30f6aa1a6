// The two inputs that are not buttons: the keyboard cursor of the Duplicates tab, and folders
// dropped anywhere on the window, which start a scan.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';

import { onDragDrop } from '../host';
import type { ReviewFlows } from './useReviewFlows';

// A group index of the view and a position within that group.
export interface Cursor {
  group: number;
  pos: number;
}

export function useKeyboardAndDrop(review: ReviewFlows) {
  const [cursor, setCursor] = useState<Cursor | null>(null);
  const [dropping, setDropping] = useState(false);

  const latest = useRef(review);
  useLayoutEffect(() => {
    latest.current = review;
  });

  // Not built yet: the Duplicates tab's keys (arrows move the cursor, Enter and Space keep,
  // "t" asks to trash the group, Escape clears), listened to only while that tab shows a view.

  // Once at load; without the subscription the page simply has no drag and drop.
  useEffect(() => {
    const subscription = onDragDrop((event) => {
      if (event.type === 'over') setDropping(true);
      else if (event.type === 'leave') setDropping(false);
      else if (event.type === 'drop') {
        setDropping(false);
        const paths = event.paths ?? [];
        if (paths.length > 0 && latest.current.screen !== 'scanning') void latest.current.start_scan(paths);
      }
    }).catch(() => null);
    return () => {
      subscription.then((stop) => stop?.()).catch(() => {});
    };
  }, []);

  return { cursor, setCursor, dropping };
}

export type KeyboardAndDrop = ReturnType<typeof useKeyboardAndDrop>;
