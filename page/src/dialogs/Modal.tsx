// The frame every dialog shares: a backdrop over the whole window holding the dialog box.
// A click on the backdrop and Escape anywhere in the window close the dialog (unless `locked`,
// while it works on something that must not be abandoned); clicks inside the box stay there.
import { type ReactNode, useEffect, useRef } from 'react';

export interface ModalProps {
  // The dialog's accessible name: the text of its heading.
  label: string;
  onClose: () => void;
  locked?: boolean;
  wide?: boolean;
  // More classes for the box, such as "settings".
  className?: string;
  children: ReactNode;
}

export function Modal({ label, onClose, locked = false, wide = false, className, children }: ModalProps) {
  // The window listener is made once; it reads the latest callback and lock through this.
  const latest = useRef({ onClose, locked });
  latest.current = { onClose, locked };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || latest.current.locked) return;
      e.preventDefault();
      latest.current.onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const classes = ['modal', wide ? 'modal-wide' : '', className ?? ''].filter(Boolean).join(' ');
  return (
    <div
      className="modal-overlay"
      role="presentation"
      onClick={(e) => {
        if (e.target === e.currentTarget && !latest.current.locked) latest.current.onClose();
      }}
    >
      <div className={classes} role="dialog" aria-modal="true" aria-label={label} onClick={(e) => e.stopPropagation()}>
        {children}
      </div>
    </div>
  );
}
