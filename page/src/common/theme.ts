// The colour theme preference: "auto" (follow the system), "light" or "dark". The style sheet
// gives `data-theme` its meaning; "auto" is the absence of the attribute.
import { useLayoutEffect, useState } from 'react';

export type Theme = string;

export const THEME_KEY = 'pelvor-theme';
export const themes = ['auto', 'light', 'dark'] as const;

export function read_theme(): Theme {
  try {
    return localStorage.getItem(THEME_KEY) ?? 'auto';
  } catch {
    return 'auto';
  }
}

// Marks the document with the theme and remembers it, so the key exists after the first start.
// A value the page does not know is applied as it is: the colours then follow the system.
export function apply_theme(theme: Theme): void {
  if (theme === 'auto') document.documentElement.removeAttribute('data-theme');
  else document.documentElement.setAttribute('data-theme', theme);
  try {
    localStorage.setItem(THEME_KEY, theme);
  } catch {
    // storage refused: the theme lasts until the window closes
  }
}

// The theme preference as a component holds it: applied on load and on every change, before the
// page is painted, so that a stored dark theme never shows a light first frame.
export function useTheme(): [Theme, (theme: Theme) => void] {
  const [theme, setTheme] = useState<Theme>(read_theme);
  useLayoutEffect(() => apply_theme(theme), [theme]);
  return [theme, setTheme];
}
