// Every delay of the page goes through here (the regroup after a threshold change, the toast, the
// review prompt), so that there is one place where time is asked for.
export type Cancel = () => void;

export function after(ms: number, run: () => void): Cancel {
  const id = setTimeout(run, ms);
  return () => clearTimeout(id);
}
