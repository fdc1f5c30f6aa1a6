// The ways photos leave the review through the trash: the request and its confirmation, the move
// with its toast and Undo, putting a batch back and emptying the trash.
import {
  empty_trash as empty_the_trash,
  error_path,
  is_busy_error,
  left_in_trash,
  not_put_back,
  os_error,
  partly_emptied,
  take_trash_answer,
  trash_photos,
  undo_trash,
  type Photo,
  type TrashAnswer,
  type TrashReceipt,
} from '../commands';
import { error_text } from '../common/errors';
import { after, pausable_after } from '../common/timers';
import { REVIEW_PROMPT_MS, TOAST_MS } from '../common/tuning';
import { file_name } from '../dialogs/project_files';
import { review_due } from '../dialogs/review_record';
import { job_generation } from './job_flow';
import { can_move, trashable_members } from './keep_choices';
import { marked_not_here, type MoveFailure, type Toast } from './review_state';
import { refresh_days, refresh_trash, regroup_view, with_changes } from './view_flow';
import type { Flow } from './store';

export function hide_toast(flow: Flow): void {
  stop_toast_time(flow);
  flow.dispatch({ type: 'toast', toast: null });
  ask_review(flow, flow.reviewWaits.splice(0));
}

// The toast and the review requests waiting for it go without a word: a new scan starts.
export function forget_toast(flow: Flow): void {
  stop_toast_time(flow);
  flow.reviewWaits = [];
}

function stop_toast_time(flow: Flow): void {
  flow.toastTimer?.cancel();
  flow.toastTimer = null;
  // A new toast takes the focus anew; the one that had it has gone.
  flow.toastHolds.delete('focused');
}

// Each toast shown is new to the page, which gives it the focus.
let toastSerial = 0;

// A new toast replaces the one shown and starts its time anew; one that names photos a move left
// behind, a move that failed, photos an Undo could not put back, photos whose file dates were not
// kept, or an Empty that failed, stays until it is dismissed. Its time stands still while a layer
// covers it or while it has the focus (see `hold_toast`).
function show_toast(flow: Flow, toast: Toast): void {
  stop_toast_time(flow);
  flow.dispatch({ type: 'toast', toast: { ...toast, serial: ++toastSerial } });
  if (
    toast.stayed?.length ||
    toast.failure ||
    toast.notBack ||
    toast.datesNotKept?.length ||
    toast.emptyFailed !== undefined ||
    toast.busy
  )
    return;
  flow.toastTimer = pausable_after(TOAST_MS, () => {
    flow.toastTimer = null;
    hide_toast(flow);
  });
  if (flow.get().overlays.length > 0) flow.toastHolds.add('covered');
  if (flow.toastHolds.size > 0) flow.toastTimer.pause();
}

// While a layer lies over the page the toast's Undo is out of reach, and while the focus is on
// the toast the user is at it: either way its time stands still. Once the focus leaves it, the
// toast stays its whole time again.
export function hold_toast(flow: Flow, why: 'covered' | 'focused', held: boolean): void {
  if (held) flow.toastHolds.add(why);
  else flow.toastHolds.delete(why);
  const timer = flow.toastTimer;
  if (!timer) return;
  if (!held && why === 'focused') timer.rewind();
  if (flow.toastHolds.size > 0) timer.pause();
  else timer.resume();
}

export const cover_toast = (flow: Flow, covered: boolean) => hold_toast(flow, 'covered', covered);

// The review request a moment after a move that still stands; while a toast offers Undo it waits
// until the toast has gone, so that it never takes Undo out of reach. A scan started meanwhile
// drops it, as it drops one already waiting: the request belongs to the review the move was in.
function review_after(flow: Flow, batchId: string): void {
  const scan = job_generation(flow);
  after(REVIEW_PROMPT_MS, () => {
    if (job_generation(flow) !== scan) return;
    if (flow.get().toast?.batch_id) flow.reviewWaits.push(batchId);
    else ask_review(flow, [batchId]);
  });
}

// A scan or a project opening is at its work, and the native side moved nothing: the note says so
// until it is closed, with the Undo that `shown` offered, so that it can be tried again later.
function show_busy(flow: Flow, shown: Toast | null): void {
  show_toast(flow, { batch_id: shown?.batch_id ?? '', count: shown?.count ?? 0, busy: true });
}

// Counts each of these moves that still stands as a cleanup, and asks when one of them is due.
function ask_review(flow: Flow, batches: readonly string[]): void {
  let due = false;
  for (const id of batches) if (!flow.putBack.has(id) && review_due()) due = true;
  if (due) flow.dispatch({ type: 'open', overlay: { kind: 'reviewPrompt' } });
}

// Opens the trash confirmation for these photos; nothing for an empty list.
export function request_trash(flow: Flow, photos: Photo[]): void {
  if (photos.length === 0) return;
  flow.dispatch({ type: 'error', error: null });
  flow.dispatch({ type: 'open', overlay: { kind: 'trashConfirm', photos } });
}

// A group's members but the one kept and any other the user chose to keep: one photo of a group
// always stays.
export function request_group_trash(flow: Flow, group: number): void {
  const { view, choices } = flow.get();
  const g = view?.groups[group];
  if (!view || !g) return;
  request_trash(
    flow,
    trashable_members(view, choices, g).map((i) => view.photos[i]),
  );
}

// The Bad Shot tab's selection, in the order it was selected; never a photo that is not on this
// computer or that a move found changed.
export function request_selected_trash(flow: Flow): void {
  const { view, badShots } = flow.get();
  if (!view || badShots.length === 0) return;
  request_trash(flow, badShots.map((i) => view.photos[i]).filter(can_move));
}

// The native side keeps a move's or a put-back's answer until a page takes it: this page has, and
// a page that came back after this one ended takes what this one never received. One refused as
// busy did nothing, and the native side keeps none.
const taken = () => void take_trash_answer().catch(() => {});

// What a move answered: its receipt, or its error.
type MoveOutcome = { receipt: TrashReceipt } | { error: string };

// The confirmed batch into the trash, then what it did. One refused because a scan or a project
// opening is at its work moved nothing: the toast says so and keeps the Undo it showed.
export async function move_to_trash(flow: Flow, paths: string[]): Promise<void> {
  flow.dispatch({ type: 'close', kind: 'trashConfirm' });
  earlier_undo_only(flow);
  let outcome: MoveOutcome;
  try {
    outcome = { receipt: await trash_photos({ paths }) };
  } catch (e) {
    outcome = { error: error_text(e) };
  }
  if ('error' in outcome && is_busy_error(outcome.error)) {
    show_busy(flow, flow.get().toast);
    return;
  }
  taken();
  await show_move(flow, paths, outcome);
}

// The view, the Gallery's days and the trash list after a move, the toast with Undo (and the photos
// that stayed, with why) and, now and then, the review prompt, when the move still stands by then.
// The move stands once `trash_photos` has answered: a regroup that fails after it has its own
// error line, and the toast still offers Undo. A move that fails puts back what it had moved: when
// all of it went back, the toast says nothing moved and why, and keeps, apart, the Undo of the move
// before it while that one stands; photos that could not go back are in the trash, and the toast
// names them and offers their Undo instead. Either way it names the new versions the move kept
// beside their photos.
async function show_move(flow: Flow, paths: string[], outcome: MoveOutcome): Promise<void> {
  if ('error' in outcome) {
    const text = outcome.error;
    const left = left_in_trash(text);
    const keptAside = (left?.kept_aside ?? []).map((k) => ({ name: file_name(k.path), keptAs: file_name(k.kept_as) }));
    if (left && left.in_trash.length > 0) {
      const inTrash = left.in_trash.map((p) => file_name(p.path));
      show_toast(flow, {
        batch_id: left.batch_id,
        count: inTrash.length,
        failure: { ...move_failure(paths, left.error), inTrash },
        keptAside,
      });
    } else {
      const before = flow.get().toast;
      show_toast(flow, {
        batch_id: before?.batch_id ?? '',
        count: before?.count ?? 0,
        failure: move_failure(paths, left?.error ?? text),
        keptAside,
      });
    }
    // The photos left in the trash leave the review with their batch, as after any move.
    regroup_view(flow).catch(() => {});
    refresh_trash(flow).catch(() => {});
    refresh_days(flow).catch(() => {});
    return;
  }
  const { receipt } = outcome;
  mark_refused(flow, paths, receipt.refused);
  const [regrouped] = await Promise.all([
    regroup_view(flow).then(
      () => true,
      () => false,
    ),
    refresh_trash(flow).catch(() => {}),
    refresh_days(flow).catch(() => {}),
  ]);
  if (!regrouped) flow.dispatch({ type: 'error', error: 'regroup' });
  const stayed = receipt.refused.map((r) => ({ name: file_name(r.path), reason: r.reason }));
  const keptAside = (receipt.kept_aside ?? []).map((k) => ({ name: file_name(k.path), keptAs: file_name(k.kept_as) }));
  const datesNotKept = (receipt.dates_not_kept ?? []).map(file_name);
  const datesNotKeptOn = receipt.dates_not_kept_on ?? 'trash';
  show_toast(flow, { batch_id: receipt.batch_id, count: receipt.count, stayed, keptAside, datesNotKept, datesNotKeptOn });
  if (receipt.count > 0) review_after(flow, receipt.batch_id);
}

// A toast says only what its own move did: as the next move starts, what an earlier one left
// behind or failed at goes, and only its Undo stays, in place (the focus stays where it is), until
// this move's own toast replaces it. A toast without an Undo goes; review requests waiting for it
// keep waiting for the next.
function earlier_undo_only(flow: Flow): void {
  const shown = flow.get().toast;
  if (!shown) return;
  const { batch_id, count, serial } = shown;
  if (batch_id === '') {
    stop_toast_time(flow);
    flow.dispatch({ type: 'toast', toast: null });
  } else if (has_note(shown)) {
    flow.dispatch({ type: 'toast', toast: { batch_id, count, serial } });
  }
}

const has_note = (t: Toast) =>
  Boolean(t.stayed?.length || t.failure || t.notBack || t.keptAside?.length || t.datesNotKept?.length || t.emptyFailed !== undefined);


// A move's or a put-back's answer that the page before this one never received, told as that page
// would have told it. Answers whether its toast offers Undo.
export async function tell_trash_answer(flow: Flow, told: TrashAnswer): Promise<boolean> {
  if (told.act === 'move') {
    await show_move(flow, told.paths, told.error !== undefined ? { error: told.error } : { receipt: told.answer });
  } else {
    flow.putBack.add(told.batch_id);
    await show_put_back(flow, told.error ?? null);
  }
  return Boolean(flow.get().toast?.batch_id);
}

// What the page can say of a failed move: the photo it stopped at (its error starts with that
// path as it was asked for), the system's error number and its message.
export function move_failure(paths: readonly string[], error: string): MoveFailure {
  const at = error_path(error, paths);
  return { name: at === undefined ? null : file_name(at), os: os_error(error), detail: error };
}

// A photo refused because no file of its own is at its path any more (gone, or something other
// than a photo file there now) is marked not on this computer at once; one whose file differs from
// what the review read is marked changed: it is here, but not the photo reviewed. Both are marked
// in the view and in the list later regroups take their photos from, as the native side keeps
// them. A photo that could only not be looked at stays as it is, and so does a path asked for
// twice, refused once as gone while its photo moves.
function mark_refused(flow: Flow, asked: readonly string[], refused: TrashReceipt['refused']): void {
  const once = new Set<string>();
  const twice = new Set(asked.filter((p) => once.has(p) || !once.add(p)));
  const of = (...reasons: string[]) => refused.filter((r) => reasons.includes(r.reason) && !twice.has(r.path)).map((r) => r.path);
  const gone = of('gone', 'not_a_file', 'not_a_photo');
  const changed = of('changed');
  if (gone.length > 0) {
    if (flow.keptList) flow.keptList = { ...flow.keptList, photos: marked_not_here(flow.keptList.photos, gone) };
    flow.dispatch({ type: 'notHere', paths: gone });
  }
  if (changed.length > 0) {
    flow.dispatch({ type: 'changed', paths: changed });
    if (flow.keptList) flow.keptList = { ...flow.keptList, photos: with_changes(flow, flow.keptList.photos) };
  }
}

// A batch back where it came from; the view, the Gallery's days and the trash list follow whatever
// the answer, and photos that could not come back are named, with why, in the toast. `shown`: the
// toast that offered an Undo when this was asked for, which comes back should nothing move.
async function put_back(flow: Flow, batchId: string, shown: Toast | null): Promise<void> {
  flow.putBack.add(batchId);
  let failed: string | null = null;
  await undo_trash({ batchId }).catch((e) => {
    failed = error_text(e);
  });
  if (failed !== null && is_busy_error(failed)) {
    flow.putBack.delete(batchId);
    show_busy(flow, shown);
    return;
  }
  taken();
  await show_put_back(flow, failed);
}

async function show_put_back(flow: Flow, failed: string | null): Promise<void> {
  await Promise.all([regroup_view(flow).catch(() => {}), refresh_trash(flow).catch(() => {}), refresh_days(flow).catch(() => {})]);
  if (failed === null) return;
  const named = not_put_back(failed);
  show_toast(flow, {
    batch_id: '',
    count: 0,
    notBack: named
      ? { photos: named.map((p) => ({ ...p, name: file_name(p.path) })) }
      : { photos: [], unnamed: failed },
  });
}

export function undo_from_toast(flow: Flow): void {
  const shown = flow.get().toast;
  if (!shown?.batch_id) return;
  // Put back before the toast goes: a review request waiting for this move is not asked.
  flow.putBack.add(shown.batch_id);
  hide_toast(flow);
  void put_back(flow, shown.batch_id, shown);
}

// Put back from the trash screen. The toast of that very batch goes: its Undo has nothing left to
// put back.
export function restore_batch(flow: Flow, batchId: string): void {
  const shown = flow.get().toast;
  if (shown?.batch_id === batchId) hide_toast(flow);
  void put_back(flow, batchId, shown);
}

// Emptying hides the toast, whose Undo has nothing left to put back; one that fails says so, and
// why, in its place, and how many photos it had deleted for good before it stopped. The Gallery's
// days follow.
export async function empty_trash(flow: Flow): Promise<void> {
  flow.dispatch({ type: 'close', kind: 'emptyTrash' });
  let failed: string | null = null;
  await empty_the_trash().catch((e) => {
    failed = error_text(e);
  });
  if (failed !== null && is_busy_error(failed)) {
    show_busy(flow, flow.get().toast);
    return;
  }
  hide_toast(flow);
  if (failed !== null) {
    const partly = partly_emptied(failed);
    show_toast(flow, { batch_id: '', count: 0, emptyFailed: partly?.error ?? failed, emptied: partly?.photos });
  }
  await Promise.all([refresh_trash(flow).catch(() => {}), refresh_days(flow).catch(() => {})]);
}
