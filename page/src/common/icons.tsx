// The page's line icons: stroked in the text colour, hidden from assistive technology.
import type { ReactNode } from 'react';

// The frame of every icon here, drawn at `size` pixels; the paths are on a 24-unit grid.
export function Icon({ children, size = 24 }: { children: ReactNode; size?: number }) {
  return (
    <svg
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill="none"
      stroke="currentColor"
      strokeWidth="1.9"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

// The drop zone's tray with an arrow into it.
export function TrayIcon() {
  return (
    <Icon>
      <path d="M12 3v9" />
      <path d="M8.5 8.5 12 12l3.5-3.5" />
      <path d="M4.5 13.5v4a2 2 0 0 0 2 2h11a2 2 0 0 0 2-2v-4" />
    </Icon>
  );
}

export function CrossIcon() {
  return (
    <Icon>
      <path d="M6 6l12 12M18 6 6 18" />
    </Icon>
  );
}

// A cog: eight teeth around a ring, and the hub.
export function GearIcon() {
  return (
    <Icon>
      <path d="M10.3 3h3.4l.5 2.3 1.6.9 2.2-.8 1.7 2.9-1.7 1.6v1.9l1.7 1.6-1.7 2.9-2.2-.8-1.6.9-.5 2.3h-3.4l-.5-2.3-1.6-.9-2.2.8-1.7-2.9 1.7-1.6v-1.9L4.4 7.3l1.7-2.9 2.2.8 1.6-.9z" />
      <circle cx="12" cy="12" r="3" />
    </Icon>
  );
}

// The date-order toggle's arrow; the style sheet turns it over for newest first.
export function SortIcon() {
  return (
    <Icon>
      <path d="M12 19V5M12 5 7 10M12 5l5 5" />
    </Icon>
  );
}

// A list's disclosure: pointing right while closed; the style sheet turns it down while open.
export function ChevronIcon() {
  return (
    <Icon size={16}>
      <path d="M9 6l6 6-6 6" />
    </Icon>
  );
}
