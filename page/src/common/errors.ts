import { os_error } from '../commands';

// A failed command rejects with its error text; anything else that was thrown becomes text too.
export function error_text(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

// Why something failed, in the words of the page, by the system's error number: the page says
// this, and the system's own message is at most a detail the user can unfold (`SystemDetail`).
export type SystemWhy = 'gone' | 'denied' | 'read_only' | 'no_space' | 'io' | 'busy' | 'failed';

const BY_ERROR: Record<number, SystemWhy> = {
  1: 'denied',
  2: 'gone',
  5: 'io',
  13: 'denied',
  16: 'busy',
  20: 'gone',
  26: 'busy',
  28: 'no_space',
  30: 'read_only',
  122: 'no_space',
};
export const system_why = (os: number | null): SystemWhy => (os === null ? 'failed' : (BY_ERROR[os] ?? 'failed'));
// The same, read from an error text ("… (os error 13)").
export const error_why = (error: string): SystemWhy => system_why(os_error(error));
