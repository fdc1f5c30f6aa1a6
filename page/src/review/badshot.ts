import type { BadShot } from '../commands';

// A photo counts as a bad shot when one of its four verdicts is at least 0.5.
export function has_bad_shot(bad: BadShot | null | undefined): boolean {
  if (!bad) return false;
  return [bad.blur, bad.closed_eyes, bad.underexposed, bad.overexposed].some((v) => v !== undefined && v !== null && v >= 0.5);
}
