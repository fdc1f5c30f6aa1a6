// Small helpers that several screens share: sizes, dates, day keys, the blur threshold. Each
// formatter takes the interface language and leaves digits, separators, unit and month names to
// the platform's locale data for it.
import type { DialogFilter } from '../host';

const BYTE_UNITS = ['byte', 'kilobyte', 'megabyte', 'gigabyte'] as const;

// Making a formatter costs far more than using one (about half a millisecond for a date format),
// and a large review formats tens of thousands of sizes and dates: each is made once per language
// and options. A language the platform refuses still throws, as a fresh formatter would.
const formatters = new Map<string, Intl.NumberFormat | Intl.DateTimeFormat>();

function number_format(language: string, options: Intl.NumberFormatOptions): Intl.NumberFormat {
  const key = `n|${language}|${JSON.stringify(options)}`;
  let f = formatters.get(key) as Intl.NumberFormat | undefined;
  if (!f) formatters.set(key, (f = new Intl.NumberFormat(language, options)));
  return f;
}

function date_format(language: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `d|${language}|${JSON.stringify(options)}`;
  let f = formatters.get(key) as Intl.DateTimeFormat | undefined;
  if (!f) formatters.set(key, (f = new Intl.DateTimeFormat(language, options)));
  return f;
}

// Decimal units up to gigabytes: 1500 is "1.5 kB", 5e12 is "5,000 GB". The value is scaled before
// rounding, so 999999 stays "1,000 kB".
export function format_bytes(bytes: number, language: string): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < BYTE_UNITS.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return number_format(language, {
    style: 'unit',
    unit: BYTE_UNITS[unit],
    maximumFractionDigits: unit === 0 || value >= 100 ? 0 : 1,
  }).format(value);
}

// A count in the language's own digits and grouping: 12345 is "12,345" in English, "12.345" in
// German, "12 345" in French.
export function format_count(count: number, language: string): string {
  return number_format(language, {}).format(count);
}

// A whole percent in the language's own style: "78%" in English, "78 %" in German and French.
export function format_percent(percent: number, language: string): string {
  return number_format(language, { style: 'percent', maximumFractionDigits: 0 }).format(percent / 100);
}

// The medium local date of a time in Unix seconds; nothing for 0 or a missing time.
export function format_date(seconds: number | null | undefined, language: string): string {
  if (!seconds) return '';
  return date_format(language, { dateStyle: 'medium' }).format(seconds * 1000);
}

const two = (n: number) => String(n).padStart(2, '0');

// The local calendar day of a time in Unix seconds, as the native side writes it: 2026-03-07.
export function local_day_key(seconds: number): string {
  const d = new Date(seconds * 1000);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

// The full date of a day key, read at local noon so that a daylight-saving change at midnight
// cannot move it. A key that names no day (the undated card's empty key) gives the empty text
// rather than throwing in the middle of a render.
export function format_day_title(key: string, language: string): string {
  const noon = new Date(`${key}T12:00:00`);
  if (!/^\d{4,}-\d{2}-\d{2}$/.test(key) || Number.isNaN(noon.getTime())) return '';
  return date_format(language, { dateStyle: 'full' }).format(noon);
}

// The application picker's filter: application bundles where programs are bundles, else any file.
export function app_filters_for(userAgent: string): DialogFilter[] | undefined {
  return userAgent.includes('Mac') ? [{ name: 'Application', extensions: ['app'] }] : undefined;
}

export const share_app_filters = app_filters_for(typeof navigator === 'undefined' ? '' : navigator.userAgent);
