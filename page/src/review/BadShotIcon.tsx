// The icon of each bad-shot kind, drawn in the current text colour and hidden from assistive
// technology: the label beside it, or the title around it, carries the words.
import type { BadShotKind } from './badshot';

const frame = {
  viewBox: '0 0 24 24',
  fill: 'none',
  stroke: 'currentColor',
  strokeWidth: 1.9,
  'aria-hidden': true,
  focusable: false,
} as const;

export function BadShotIcon({ category }: { category: BadShotKind }) {
  switch (category) {
    case 'blur':
      return (
        <svg {...frame} className="icon-badshot" strokeLinecap="round">
          <circle cx="12" cy="12" r="3.2" />
          <circle cx="12" cy="12" r="7.4" strokeDasharray="2 3" />
        </svg>
      );
    case 'closedEyes':
      return (
        <svg {...frame} className="icon-badshot" strokeLinecap="round" strokeLinejoin="round">
          <path d="M3 13.5c3-4 6-6 9-6s6 2 9 6" />
          <path d="M6 17l1.6-2.4M12 18.2V15.4M18 17l-1.6-2.4" />
        </svg>
      );
    case 'underexposed':
      return (
        <svg {...frame} className="icon-badshot">
          <circle cx="12" cy="12" r="7.5" />
          <path d="M12 4.5a7.5 7.5 0 0 0 0 15z" fill="currentColor" stroke="none" />
        </svg>
      );
    case 'overexposed':
      return (
        <svg {...frame} className="icon-badshot" strokeLinecap="round">
          <circle cx="12" cy="12" r="4" />
          <path d="M12 2.6v2.2M12 19.2v2.2M2.6 12h2.2M19.2 12h2.2M5.3 5.3l1.6 1.6M17.1 17.1l1.6 1.6M18.7 5.3l-1.6 1.6M6.9 17.1l-1.6 1.6" />
        </svg>
      );
  }
}
