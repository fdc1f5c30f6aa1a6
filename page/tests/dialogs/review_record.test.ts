import { afterEach, describe, expect, it } from 'vitest';

import { REVIEW_KEY, read_review_record, review_due, set_review_status } from '../../src/dialogs/review_record';

afterEach(() => localStorage.clear());

const DAY = 86_400_000;
const T0 = 1_772_900_000_000;
const stored = () => JSON.parse(localStorage.getItem(REVIEW_KEY)!);

describe('review_due', () => {
  it('asks at the first cleanup, then after three more and a week, at most three times', () => {
    expect(review_due(T0)).toBe(true);
    expect(localStorage.getItem(REVIEW_KEY)).toBe(`{"status":"pending","cleanups":0,"asks":1,"lastAsked":${T0}}`);
    // Two cleanups never ask; the third waits for the week, and counting goes on meanwhile.
    expect([review_due(T0 + DAY), review_due(T0 + 2 * DAY), review_due(T0 + 3 * DAY), review_due(T0 + 4 * DAY)]).toEqual([
      false,
      false,
      false,
      false,
    ]);
    expect(stored()).toEqual({ status: 'pending', cleanups: 4, asks: 1, lastAsked: T0 });
    expect(review_due(T0 + 7 * DAY)).toBe(true);
    expect(stored()).toEqual({ status: 'pending', cleanups: 0, asks: 2, lastAsked: T0 + 7 * DAY });

    for (let i = 1; i <= 3; i += 1) review_due(T0 + 20 * DAY + i);
    expect(stored().asks).toBe(3);
    const third = localStorage.getItem(REVIEW_KEY);
    expect(review_due(T0 + 100 * DAY)).toBe(false);
    expect(localStorage.getItem(REVIEW_KEY)).toBe(third);
  });

  it.each(['done', 'never'] as const)('stops for good once the user answered %s', (status) => {
    review_due(T0);
    set_review_status(status);
    const text = localStorage.getItem(REVIEW_KEY);
    expect(JSON.parse(text!)).toEqual({ status, cleanups: 0, asks: 1, lastAsked: T0 });
    expect(review_due(T0 + 30 * DAY)).toBe(false);
    expect(localStorage.getItem(REVIEW_KEY)).toBe(text);
  });

  it.each(['{not json', 'null', '[]', '"pending"', '7', '{}', '{"status":"pending","cleanups":"2","asks":0,"lastAsked":0}', '{"status":null,"cleanups":0,"asks":0,"lastAsked":0}', '{"status":"pending","cleanups":0,"asks":3}'])(
    'reads %s as the default record and overwrites it at the next cleanup',
    (text) => {
      localStorage.setItem(REVIEW_KEY, text);
      expect(read_review_record()).toEqual({ status: 'pending', cleanups: 0, asks: 0, lastAsked: 0 });
      expect(review_due(T0)).toBe(true);
      expect(stored()).toEqual({ status: 'pending', cleanups: 0, asks: 1, lastAsked: T0 });
    },
  );

  it('keeps a well-formed record, leaving out keys it does not know', () => {
    localStorage.setItem(REVIEW_KEY, '{"extra":1,"lastAsked":5,"asks":1,"cleanups":1,"status":"pending"}');
    expect(review_due(T0)).toBe(false);
    expect(localStorage.getItem(REVIEW_KEY)).toBe('{"status":"pending","cleanups":2,"asks":1,"lastAsked":5}');
  });
});
