import { describe, expect, it } from 'vitest';

import {
  app_filters_for,
  format_bytes,
  format_date,
  format_day_title,
  format_percent,
  local_day_key,
} from '../src/common/format';

describe('format_bytes', () => {
  it.each([
    [0, '0 byte'],
    [999, '999 byte'],
    [1000, '1 kB'],
    [1500, '1.5 kB'],
    [99940, '99.9 kB'],
    [100000, '100 kB'],
    [999999, '1,000 kB'],
    [2000000, '2 MB'],
    [1234567890, '1.2 GB'],
    [5e12, '5,000 GB'],
  ])('%d bytes in English is %s', (bytes, text) => {
    expect(format_bytes(bytes, 'en')).toBe(text);
  });

  it('leaves separators and units to the language', () => {
    expect(format_bytes(1500, 'de')).toBe('1,5 kB');
    expect(format_bytes(5e12, 'fr').replace(/\s/g, ' ')).toBe('5 000 Go');
  });
});

describe('format_percent', () => {
  // One style per language wherever a percent shows: the slider, the group labels, the zooms. The
  // blank before the sign is a no-break one, of the width the platform's locale data gives.
  it.each([
    ['en', 78, '78%'],
    ['fr', 78, '78 %'],
    ['es', 78, '78 %'],
    ['de', 753, '753 %'],
    ['ja', 100, '100%'],
    ['zh', 5, '5%'],
    ['en', 1200, '1,200%'],
  ])('in %s, %d reads %j', (language, percent, text) => {
    const formatted = format_percent(percent, language);
    expect(formatted.replace(/[\u00a0\u202f]/g, ' ')).toBe(text);
    expect(formatted).not.toContain(' ');
  });
});

// The test configuration runs every test in New York time.
describe('dates', () => {
  it('formats a taken time as the medium local date, and nothing for no time', () => {
    expect(format_date(0, 'en')).toBe('');
    expect(format_date(null, 'en')).toBe('');
    expect(format_date(undefined, 'en')).toBe('');
    // The first second of 1970 is still 31 December west of Greenwich.
    expect(format_date(1, 'en')).toBe('Dec 31, 1969');
    expect(format_date(1797076800, 'en')).toBe('Dec 12, 2026');
  });

  it('keys a time by its local day, month and day padded', () => {
    expect(local_day_key(1772888400)).toBe('2026-03-07'); // 2026-03-07 08:00 local
    expect(local_day_key(1)).toBe('1969-12-31');
    expect(local_day_key(0)).toBe('1969-12-31');
  });

  it('titles a day at its noon, also on the day clocks change', () => {
    expect(format_day_title('2026-12-12', 'en')).toBe('Saturday, December 12, 2026');
    expect(format_day_title('2026-03-08', 'en')).toBe('Sunday, March 8, 2026');
    expect(format_day_title('2026-12-12', 'de')).toBe('Samstag, 12. Dezember 2026');
  });

  it('gives no title, and does not throw, for a key that names no day', () => {
    for (const key of ['', 'undated', '2026-13-45', '2026-3-7']) expect(format_day_title(key, 'en')).toBe('');
  });
});

it('offers the application picker no filter outside systems of application bundles', () => {
  expect(app_filters_for('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15')).toBeUndefined();
  expect(app_filters_for('Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)')).toEqual([
    { name: 'Application', extensions: ['app'] },
  ]);
});
