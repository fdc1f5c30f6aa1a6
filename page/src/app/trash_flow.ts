// The ways photos leave the review through the trash: the request and its confirmation, the move
// with its toast and Undo, putting a batch back and emptying the trash.
import {
  empty_trash as empty_the_trash,
  list_trash,
  trash_photos,
  undo_trash,
  type Photo,
  type TrashReceipt,
} from '../commands';
import { after, pausable_after } from '../common/timers';
import { REVIEW_PROMPT_MS, TOAST_MS } from '../common/tuning';
import { file_name } from '../dialogs/project_files';
import { review_due } from '../dialogs/review_record';
import { trashable_members } from './keep_choices';
import { marked_not_here, type Toast } from './review_state';
import { regroup_view } from './view_flow';
import type { Flow } from './store';

// The list of trash batches; callers decide whether to wait, and a failure leaves it as it was.
export async function refresh_trash(flow: Flow): Promise<void> {
  flow.dispatch({ type: 'trashBatches', batches: await list_trash() });
}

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
}

// A new toast replaces the one shown and starts its time anew; one that names photos a move left
// behind, or a move that failed, stays until it is dismissed. Its time runs only while no layer
// covers it (see `cover_toast`).
function show_toast(flow: Flow, toast: Toast): void {
  stop_toast_time(flow);
  flow.dispatch({ type: 'toast', toast });
  if (toast.stayed?.length || toast.failure) return;
  flow.toastTimer = pausable_after(TOAST_MS, () => {
    flow.toastTimer = null;
    hide_toast(flow);
  });
  if (flow.get().overlays.length > 0) flow.toastTimer.pause();
}

// While a layer lies over the page the toast's Undo is out of reach, so its time stands still.
export function cover_toast(flow: Flow, covered: boolean): void {
  if (covered) flow.toastTimer?.pause();
  else flow.toastTimer?.resume();
}

// The review request a moment after a move that still stands; while a toast offers Undo it waits
// until the toast has gone, so that it never takes Undo out of reach. A scan started meanwhile
// drops it, as it drops one already waiting: the request belongs to the review the move was in.
function review_after(flow: Flow, batchId: string): void {
  const scan = flow.scanGeneration;
  after(REVIEW_PROMPT_MS, () => {
    if (flow.scanGeneration !== scan) return;
    if (flow.get().toast?.batch_id) flow.reviewWaits.push(batchId);
    else ask_review(flow, [batchId]);
  });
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
// computer.
export function request_selected_trash(flow: Flow): void {
  const { view, badShots } = flow.get();
  if (!view || badShots.length === 0) return;
  request_trash(flow, badShots.map((i) => view.photos[i]).filter((p) => !p.missing));
}

// The confirmed batch into the trash; then the view without it, the fresh trash list, the toast
// with Undo (and the photos that stayed, with why) and, now and then, the review prompt, when the
// move still stands by then. The move stands once `trash_photos` has answered: a regroup that
// fails after it has its own error line, and the toast still offers Undo. A move that fails says
// so in the toast, which keeps the Undo of the move before it.
export async function move_to_trash(flow: Flow, paths: string[]): Promise<void> {
  flow.dispatch({ type: 'close', kind: 'trashConfirm' });
  let receipt: TrashReceipt;
  try {
    receipt = await trash_photos({ paths });
  } catch (e) {
    const before = flow.get().toast;
    show_toast(flow, { batch_id: before?.batch_id ?? '', count: before?.count ?? 0, failure: String(e) });
    regroup_view(flow).catch(() => {});
    return;
  }
  mark_not_here(flow, paths, receipt.refused);
  const [regrouped] = await Promise.all([
    regroup_view(flow).then(
      () => true,
      () => false,
    ),
    refresh_trash(flow).catch(() => {}),
  ]);
  if (!regrouped) flow.dispatch({ type: 'error', error: 'regroup' });
  const stayed = receipt.refused.map((r) => ({ name: file_name(r.path), reason: r.reason }));
  show_toast(flow, { batch_id: receipt.batch_id, count: receipt.count, stayed });
  if (receipt.count > 0) review_after(flow, receipt.batch_id);
}

// A photo refused for any reason but that its file could not be looked at is no longer the file
// that was reviewed (gone, changed, no longer a file): it is marked at once, in the view and in the
// list later regroups take their photos from, and the native side has marked its record alike.
// A path asked for twice is refused once as gone while its photo moves: that one stays as it is.
function mark_not_here(flow: Flow, asked: readonly string[], refused: TrashReceipt['refused']): void {
  const once = new Set<string>();
  const twice = new Set(asked.filter((p) => once.has(p) || !once.add(p)));
  const paths = refused.filter((r) => r.reason !== 'unreadable' && r.reason !== 'missing' && !twice.has(r.path)).map((r) => r.path);
  if (paths.length === 0) return;
  if (flow.keptList) flow.keptList = { ...flow.keptList, photos: marked_not_here(flow.keptList.photos, paths) };
  flow.dispatch({ type: 'notHere', paths });
}

// A batch back where it came from; the view and the trash list follow whatever the answer.
async function put_back(flow: Flow, batchId: string): Promise<void> {
  flow.putBack.add(batchId);
  await undo_trash({ batchId }).catch(() => {});
  await Promise.all([regroup_view(flow).catch(() => {}), refresh_trash(flow).catch(() => {})]);
}

export function undo_from_toast(flow: Flow): void {
  const shown = flow.get().toast;
  if (!shown) return;
  // Put back before the toast goes: a review request waiting for this move is not asked.
  flow.putBack.add(shown.batch_id);
  hide_toast(flow);
  void put_back(flow, shown.batch_id);
}

export const restore_batch = (flow: Flow, batchId: string) => void put_back(flow, batchId);

export async function empty_trash(flow: Flow): Promise<void> {
  flow.dispatch({ type: 'close', kind: 'emptyTrash' });
  await empty_the_trash().catch(() => {});
  hide_toast(flow);
  await refresh_trash(flow).catch(() => {});
}
