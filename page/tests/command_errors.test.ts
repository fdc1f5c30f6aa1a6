import { describe, expect, it } from 'vitest';

import { is_cancelled_error, is_library_error, is_password_error } from '../src/commands';

// Failures that the page tells apart are fixed texts of the native side; any other failure may
// carry a path of the user's, which holds whatever words its folders are named with.
describe('the failures the page tells apart', () => {
  const cases: [string, (error: string) => boolean, string, boolean][] = [
    ['password', is_password_error, 'wrong password, or the file has been altered', true],
    ['password', is_password_error, 'could not create /home/me/passwords/restore: Permission denied (os error 13)', false],
    ['password', is_password_error, 'not enough space to write the photos into /media/password-safe: No space left on device (os error 28)', false],
    ['password', is_password_error, '/home/me/password: Invalid argument (os error 22)', false],
    ['library', is_library_error, 'library', true],
    ['library', is_library_error, 'the scan failed: filesystem error: cannot open [/home/me/library/2019]', false],
    ['cancelled', is_cancelled_error, 'cancelled', true],
    ['cancelled', is_cancelled_error, 'the scan failed: filesystem error: cannot open [/home/me/cancelled trips]', false],
  ];
  it.each(cases)('%s: %s %s', (_kind, test, error, expected) => {
    expect(test(error)).toBe(expected);
  });
});
