// The enlarge control over a photo card or cell. It lies inside the card's own button, so its
// press and its Enter and Space end here: opening the viewer never also picks or keeps the photo.
import type { KeyboardEvent, MouseEvent } from 'react';

export interface ExpandControlProps {
  // The accessible name and title: "View larger" in the interface language.
  label: string;
  onExpand: () => void;
}

export function ExpandControl({ label, onExpand }: ExpandControlProps) {
  const expand = (e: MouseEvent | KeyboardEvent) => {
    e.preventDefault();
    e.stopPropagation();
    onExpand();
  };
  return (
    <span
      className="expand"
      role="button"
      tabIndex={0}
      aria-label={label}
      title={label}
      onClick={expand}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') expand(e);
      }}
      onKeyUp={(e) => {
        // A button acts on Space when the key comes up.
        if (e.key === ' ') e.preventDefault();
      }}
    >
      ⤢
    </span>
  );
}
