// The frame every dialog shares: a backdrop over the whole window holding the dialog box.
// A click on the backdrop and Escape anywhere in the window close the dialog (unless `locked`,
// while it works on something that must not be abandoned); clicks inside the box stay there.
// Only the dialog on top of the page (`active`) takes Escape. The box itself can hold the focus,
// which its layer gives it as it opens.
import { type ReactNode } from 'react';

import { useWindowKeys } from './window_keys';

export interface ModalProps {
  // The dialog's accessible name: the text of its heading.
  label: string;
  onClose: () => void;
  locked?: boolean;
  wide?: boolean;
  // The dialog is the top layer of the page, which alone takes keys.
  active?: boolean;
  // More classes for the box, such as "settings".
  className?: string;
  children: ReactNode;
}

export function Modal({ label, onClose, locked = false, wide = false, active = true, className, children }: ModalProps) {
  useWindowKeys(active, (e) => {
    if (e.key !== 'Escape' || locked) return;
    e.preventDefault();
    onClose();
  });

  const classes = ['modal', wide ? 'modal-wide' : '', className ?? ''].filter(Boolean).join(' ');
  return (
    <div
      className="modal-overlay"
      role="presentation"
      onClick={(e) => {
        if (e.target === e.currentTarget && !locked) onClose();
      }}
    >
      <div
        className={classes}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        onClick={(e) => e.stopPropagation()}
      >
        {children}
      </div>
    </div>
  );
}
