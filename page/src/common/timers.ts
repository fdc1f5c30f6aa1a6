// Every delay of the page goes through here (the regroup after a threshold change, the toast, the
// review prompt), so that there is one place where time is asked for.
export type Cancel = () => void;

export function after(ms: number, run: () => void): Cancel {
  const id = setTimeout(run, ms);
  return () => clearTimeout(id);
}

// A delay whose time can stand still: while paused, none of it is spent; rewound, its whole
// time is there again (it runs on at once unless it is paused).
export interface PausableDelay {
  cancel: Cancel;
  pause(): void;
  resume(): void;
  rewind(): void;
}

export function pausable_after(ms: number, run: () => void): PausableDelay {
  let left = ms;
  let started = 0;
  let cancel: Cancel | null = null;
  const resume = () => {
    if (cancel || left < 0) return;
    started = Date.now();
    cancel = after(left, () => {
      left = -1;
      cancel = null;
      run();
    });
  };
  const pause = () => {
    if (!cancel) return;
    cancel();
    cancel = null;
    left = Math.max(0, left - (Date.now() - started));
  };
  resume();
  return {
    cancel: () => {
      cancel?.();
      cancel = null;
      left = -1;
    },
    pause,
    resume,
    rewind: () => {
      if (left < 0) return;
      const running = cancel !== null;
      pause();
      left = ms;
      if (running) resume();
    },
  };
}
