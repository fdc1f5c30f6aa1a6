// A page that the window loaded again after the page's process ended: it is told what happened
// meanwhile. A job that still runs is shown with its progress until it ends; a job that ended while
// the page was gone shows its end; otherwise the review the native side holds comes back as the
// user left it, with the toast of a move or a put-back whose answer no page took.
import { days as list_days, job_status, take_trash_answer, type DayEntry, type ScanResult } from '../commands';
import { build_colour_cards } from '../gallery/colours';
import { open_colour, open_day, readable_photos } from './day_flow';
import { follow_job, job_generation, take_ended } from './job_flow';
import type { Flow } from './store';
import { tell_trash_answer } from './trash_flow';
import { refresh_trash, regroup_view, show_result } from './view_flow';

// The review the native side still holds, shown again in a page that the window loaded anew, as
// the user left it when the page before this one wrote down how: nothing when the native side
// holds no photos, or when the user has started a scan meanwhile. The choices, ticked days and
// unreadable list come back only when the native side holds the review they were made on;
// otherwise the notice says they could not.
export async function bring_back(flow: Flow): Promise<void> {
  const mine = job_generation(flow);
  const current = () => job_generation(flow) === mine;
  const [found, status] = await Promise.all([list_days().catch((): DayEntry[] => []), job_status({}).catch(() => null)]);
  if (found.length === 0 || !current()) {
    flow.returning = null;
    return;
  }
  const record = flow.returning;
  if (record !== null) {
    if (status !== null && record.review === status.review) {
      flow.dispatch({ type: 'restored', choices: record.choices, days: record.days, unreadable: record.unreadable });
    } else {
      flow.returning = { ...record, choices: [], days: [], unreadable: [] };
      const reloaded = flow.get().reloaded;
      if (reloaded && (record.choices.length > 0 || record.days.length > 0))
        flow.dispatch({ type: 'reloaded', reloaded: { ...reloaded, notBack: true } });
    }
  }
  flow.dispatch({ type: 'days', days: found });
  refresh_trash(flow).catch(() => {});
  try {
    // The days ticked before, if any: the state took them from the record at load.
    const answer = await regroup_view(flow);
    if (answer === null || !current()) return;
    show_result(flow, true);
    return_to_review(flow, answer);
  } catch {
    if (current()) flow.dispatch({ type: 'error', error: 'regroup' });
    return;
  }
  // A move or a put-back that answered after the page before this one had gone: its toast, with
  // Undo, as that page would have shown it.
  const told = await take_trash_answer().catch(() => null);
  if (told === null || !current() || !(await tell_trash_answer(flow, told))) return;
  // Its Undo is there after all.
  const reloaded = flow.get().reloaded;
  const back = reloaded?.back;
  if (reloaded && back?.lost.includes('undo'))
    flow.dispatch({ type: 'reloaded', reloaded: { ...reloaded, back: { ...back, lost: back.lost.filter((l) => l !== 'undo') } } });
}

function return_to_review(flow: Flow, view: ScanResult): void {
  const record = flow.returning;
  flow.returning = null;
  if (record === null) return;
  flow.dispatch({ type: 'returned', record });
  if (record.grid === null) return;
  const { source, picks } = record.grid;
  if ('day' in source) void open_day(flow, source.day, picks);
  else {
    const photos = readable_photos(view.photos, flow.get().unanalysed);
    const card = build_colour_cards(photos).find((c) => c.key === source.colour);
    if (card) open_colour(flow, card.key, card.photos, picks);
  }
}

// After the window loaded the page again: a job that still runs is shown until it ends, and one
// that ended while the page was gone shows its end. Otherwise the review comes back at once, unless
// the page's process ended twice within a minute, when whatever ended it may end it again. Then the
// review comes back when the user asks for it.
export async function after_reload(flow: Flow, mark: 1 | 2): Promise<void> {
  const status = await job_status({}).catch(() => null);
  const seen = flow.returning?.job ?? 0;
  // A job whose review is the one the record was written on was seen, whatever job number the
  // page that wrote it had taken in by then.
  const last = status?.last;
  const madeTheRecordsReview = last?.outcome === 'done' && last.review === flow.returning?.review;
  if (status?.running) {
    flow.returning = null;
    const reloaded = flow.get().reloaded;
    if (reloaded) flow.dispatch({ type: 'reloaded', reloaded: { ...reloaded, job: status.running.kind } });
    return follow_job(flow, status.running);
  }
  if (status?.last && status.last.job > seen && !madeTheRecordsReview) {
    flow.returning = null;
    return take_ended(flow, status.last);
  }
  if (mark === 1) return bring_back(flow);
  const found = await list_days().catch((): DayEntry[] => []);
  if (found.length > 0 && flow.get().reloaded !== null) flow.dispatch({ type: 'reloaded', reloaded: { again: true, canShow: true } });
}

export function show_held(flow: Flow): void {
  flow.dispatch({ type: 'reloaded', reloaded: { again: true, canShow: false } });
  void bring_back(flow);
}
