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
import { after } from '../common/timers';
import { REVIEW_PROMPT_MS, TOAST_MS } from '../common/tuning';
import { review_due } from '../dialogs/review_record';
import { trashable_members } from './keep_choices';
import { regroup_view } from './view_flow';
import type { Flow } from './store';

// The list of trash batches; callers decide whether to wait, and a failure leaves it as it was.
export async function refresh_trash(flow: Flow): Promise<void> {
  flow.dispatch({ type: 'trashBatches', batches: await list_trash() });
}

export function hide_toast(flow: Flow): void {
  flow.toastTimer?.();
  flow.toastTimer = null;
  flow.dispatch({ type: 'toast', toast: null });
}

// A new toast replaces the one shown and starts its time anew.
function show_toast(flow: Flow, receipt: TrashReceipt): void {
  flow.toastTimer?.();
  flow.dispatch({ type: 'toast', toast: { batch_id: receipt.batch_id, count: receipt.count } });
  flow.toastTimer = after(TOAST_MS, () => {
    flow.toastTimer = null;
    flow.dispatch({ type: 'toast', toast: null });
  });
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

// The Bad Shot tab's selection, in the order it was selected.
export function request_selected_trash(flow: Flow): void {
  const { view, badShots } = flow.get();
  if (!view || badShots.length === 0) return;
  request_trash(flow, badShots.map((i) => view.photos[i]));
}

// The confirmed batch into the trash; then the view without it, the fresh trash list, the toast
// with Undo and, now and then, the review prompt, when the move still stands by then. The move
// stands once `trash_photos` has answered: a regroup that fails after it has its own error line,
// and the toast still offers Undo.
export async function move_to_trash(flow: Flow, paths: string[]): Promise<void> {
  flow.dispatch({ type: 'close', kind: 'trashConfirm' });
  let receipt: TrashReceipt;
  try {
    receipt = await trash_photos({ paths });
  } catch {
    flow.dispatch({ type: 'error', error: 'trash' });
    regroup_view(flow).catch(() => {});
    return;
  }
  const [regrouped] = await Promise.all([
    regroup_view(flow).then(
      () => true,
      () => false,
    ),
    refresh_trash(flow).catch(() => {}),
  ]);
  if (!regrouped) flow.dispatch({ type: 'error', error: 'regroup' });
  show_toast(flow, receipt);
  if (receipt.count > 0) {
    after(REVIEW_PROMPT_MS, () => {
      if (!flow.putBack.has(receipt.batch_id) && review_due()) flow.dispatch({ type: 'open', overlay: { kind: 'reviewPrompt' } });
    });
  }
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
