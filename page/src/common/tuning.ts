// The numbers the page is tuned by, in one place; the tests read them from here as well.

// Bits out of 128 by which two photo hashes may differ and still be similar (about 78 %).
export const default_similarity_threshold = 28;
// The similarity slider's range, in the same bits.
export const SIMILARITY_MIN = 0;
export const SIMILARITY_MAX = 32;

// Quiet time before a regroup after the slider moves or the results screen shows.
export const REGROUP_DELAY_MS = 200;
// How long the note after a move stays, and how long after a move the review prompt comes.
export const TOAST_MS = 8000;
export const REVIEW_PROMPT_MS = 1500;
// After a layer that comes by itself appears (the review prompt), clicks and keys do nothing to it
// for this long: they were meant for what stood there a moment before.
export const UNASKED_LAYER_GUARD_MS = 600;

// A long list (group cards, day cards) draws every item up to this many; beyond, only the items in
// and near the window, this many window heights beyond each edge.
export const DRAW_ALL_UP_TO = 120;
export const OVERSCAN = 1.5;
