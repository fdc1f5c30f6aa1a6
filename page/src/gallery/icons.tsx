// The Gallery's and the day grid's line icons: drawn in the current text colour, hidden from
// assistive technology (the button beside or around each one carries the words).

const frame = {
  viewBox: '0 0 24 24',
  fill: 'none',
  stroke: 'currentColor',
  strokeLinecap: 'round',
  'aria-hidden': true,
  focusable: false,
} as const;

export function WheelIcon() {
  return (
    <svg {...frame} className="icon-wheel" strokeWidth={1.8}>
      <circle cx="12" cy="12" r="8.2" />
      <path d="M12 3.8v8.2l7.1 4.1" />
      <path d="M12 12 4.9 16.1" />
    </svg>
  );
}

export function ArrowIcon() {
  return (
    <svg {...frame} className="icon-arrow" strokeWidth={1.9} strokeLinejoin="round">
      <path d="M12 19V5M12 5 7 10M12 5l5 5" />
    </svg>
  );
}

export function TickIcon() {
  return (
    <svg {...frame} className="icon-tick" strokeWidth={2.4} strokeLinejoin="round">
      <path d="M5 12.5 10 17.5 19 7" />
    </svg>
  );
}

export function SpinnerIcon() {
  return (
    <svg {...frame} className="spinner" strokeWidth={2.4}>
      <circle cx="12" cy="12" r="8.5" opacity={0.28} />
      <path d="M12 3.5a8.5 8.5 0 0 1 8.5 8.5" />
    </svg>
  );
}

export function PictureIcon() {
  return (
    <svg {...frame} className="icon-picture" strokeWidth={1.9} strokeLinejoin="round">
      <rect x="3.5" y="4.5" width="17" height="15" rx="2.5" />
      <circle cx="9" cy="10" r="1.6" />
      <path d="M4.5 17 9.5 12l3 3 4-4.5 3 3.5" />
    </svg>
  );
}
