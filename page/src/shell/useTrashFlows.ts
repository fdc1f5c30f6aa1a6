// The ways photos leave the review: the trash (request, move, undo, put back, empty), projects
// (named on the command line, opened from the home screen, shown after an import), and handing
// the kept photos to another application from the Send dialog.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';

import {
  days as list_days,
  empty_trash as empty_the_trash,
  list_trash,
  share_to_app,
  take_pending_project,
  trash_photos,
  undo_trash,
  type DayEntry,
  type ImportSummary,
  type Photo,
  type TrashBatch,
  type TrashReceipt,
} from '../commands';
import { pick_project_file } from '../dialogs/project_files';
import { chooseApp } from '../host';
import { kept_paths } from '../review/overview_figures';
import { blur_threshold_from_scores } from './format';
import { translate } from './i18n';
import { review_due } from './review_record';
import { LAST_FOLDERS_KEY, SHARE_APP_KEY, read_item, remove_item, write_item } from './storage';
import { after, type Cancel } from './timers';
import { valid_position, type ReviewFlows } from './useReviewFlows';

const TOAST_MS = 8000;
const REVIEW_PROMPT_MS = 1500;

export interface Toast {
  batch_id: string;
  count: number;
}

export function useTrashFlows(review: ReviewFlows) {
  const [trashRequest, setTrashRequest] = useState<Photo[] | null>(null);
  const [trashBatches, setTrashBatches] = useState<TrashBatch[]>([]);
  const [emptyTrashConfirm, setEmptyTrashConfirm] = useState(false);
  const [toast, setToast] = useState<Toast | null>(null);
  const [shareApp, setShareApp] = useState<string | null>(() => read_item(SHARE_APP_KEY));
  const [sendDialog, setSendDialog] = useState(false);
  const [exportDialog, setExportDialog] = useState(false);
  const [projectToOpen, setProjectToOpen] = useState<string | null>(null);
  const [reviewPrompt, setReviewPrompt] = useState(false);

  const toastTimer = useRef<Cancel | null>(null);
  const latest = useRef({ review, toast, shareApp });
  useLayoutEffect(() => {
    latest.current = { review, toast, shareApp };
  });

  // The list of trash batches; callers decide whether to wait, and a failure leaves it as it was.
  const refresh_trash = useCallback(async () => {
    setTrashBatches(await list_trash());
  }, []);

  const hide_toast = useCallback(() => {
    toastTimer.current?.();
    toastTimer.current = null;
    setToast(null);
  }, []);

  // A new toast replaces the one shown and starts its 8 s anew.
  const show_toast = useCallback((receipt: TrashReceipt) => {
    toastTimer.current?.();
    setToast({ batch_id: receipt.batch_id, count: receipt.count });
    toastTimer.current = after(TOAST_MS, () => {
      toastTimer.current = null;
      setToast(null);
    });
  }, []);

  // Opens the trash confirmation for these photos; nothing for an empty list.
  const request_trash = useCallback((photos: Photo[]) => {
    if (photos.length === 0) return;
    latest.current.review.setError(null);
    setTrashRequest(photos);
  }, []);

  // A group's members but the one kept. A keep choice that names no member of the group would
  // put every member in the batch, so such a request is refused: one photo of a group always stays.
  const request_group_trash = useCallback(
    (group: number) => {
      const { view, kept } = latest.current.review;
      const g = view?.groups[group];
      if (!view || !g || !valid_position(kept[group], g)) return;
      request_trash(g.indices.filter((_, pos) => pos !== kept[group]).map((i) => view.photos[i]));
    },
    [request_trash],
  );

  // The Bad Shot tab's selection, in the order it was selected.
  const request_selected_trash = useCallback(() => {
    const { view, badShotSelection } = latest.current.review;
    if (!view || badShotSelection.length === 0) return;
    request_trash(badShotSelection.map((i) => view.photos[i]));
  }, [request_trash]);

  // The regroup after a change of the trash, at the current threshold and day selection.
  const regroup_now = useCallback(() => {
    const { review } = latest.current;
    return review.regroup_view(review.simThreshold);
  }, []);

  // The confirmed batch into the trash; then the view without it, the fresh trash list, the toast
  // with Undo and, now and then, the review prompt.
  const move_to_trash = useCallback(
    async (paths: string[]) => {
      setTrashRequest(null);
      let receipt: TrashReceipt;
      try {
        receipt = await trash_photos({ paths });
        await regroup_now();
      } catch {
        latest.current.review.setError('trash');
        regroup_now().catch(() => {});
        return;
      }
      await refresh_trash().catch(() => {});
      show_toast(receipt);
      if (receipt.count > 0 && review_due()) after(REVIEW_PROMPT_MS, () => setReviewPrompt(true));
    },
    [regroup_now, refresh_trash, show_toast],
  );

  // A batch back where it came from; the view and the trash list follow whatever the answer.
  const put_back = useCallback(
    async (batchId: string) => {
      await undo_trash({ batchId }).catch(() => {});
      await Promise.all([regroup_now().catch(() => {}), refresh_trash().catch(() => {})]);
    },
    [regroup_now, refresh_trash],
  );

  const undo_from_toast = useCallback(() => {
    const shown = latest.current.toast;
    if (!shown) return;
    hide_toast();
    void put_back(shown.batch_id);
  }, [hide_toast, put_back]);

  const restore_batch = useCallback((batchId: string) => void put_back(batchId), [put_back]);

  const empty_trash = useCallback(async () => {
    setEmptyTrashConfirm(false);
    await empty_the_trash().catch(() => {});
    hide_toast();
    await refresh_trash().catch(() => {});
  }, [hide_toast, refresh_trash]);

  // The imported project becomes the view, on the Gallery tab; it has no folders of its own.
  const after_import = useCallback(async (_summary: ImportSummary) => {
    const { review } = latest.current;
    setProjectToOpen(null);
    review.setLastFolders(null);
    remove_item(LAST_FOLDERS_KEY);
    review.setSelectedDays([]);
    review.setDays(await list_days().catch((): DayEntry[] => []));
    try {
      const answer = await review.regroup_view(latest.current.review.simThreshold, []);
      if (answer === null) return;
      review.setBlurThreshold(blur_threshold_from_scores(answer.photos.flatMap((p) => (p.blur === null ? [] : [p.blur]))));
      review.setTab('days');
      review.setScreen('results');
    } catch {
      review.setError('scan');
    }
  }, []);

  // Hands photos to the remembered application, or to one the user picks first in the desktop's
  // application chooser. An application that fails is forgotten, so the next hand-off asks again.
  // A program path remembered from before is handed to as it always was.
  const hand_off = useCallback(async (paths: string[]) => {
    const { review } = latest.current;
    review.setError(null);
    let app = latest.current.shareApp;
    if (app === null) {
      const picked = await chooseApp({ title: translate('stats.sharePick') }).catch(() => null);
      if (typeof picked !== 'string' || picked === '') return;
      app = picked;
    }
    try {
      await share_to_app({ appPath: app, paths });
      write_item(SHARE_APP_KEY, app);
      setShareApp(app);
    } catch {
      remove_item(SHARE_APP_KEY);
      setShareApp(null);
      review.setError('share');
    }
  }, []);

  // "To an editor" in the Send dialog: the view's kept photos, at the blur threshold.
  const hand_off_to_editor = useCallback(() => {
    setSendDialog(false);
    const { view, blurThreshold } = latest.current.review;
    if (view) void hand_off(kept_paths(view, blurThreshold));
  }, [hand_off]);

  // "Open a .pelvor project" on the home screen: the file chosen in the native dialog is offered
  // to be opened; a cancelled dialog changes nothing.
  const open_project_from_home = useCallback(() => {
    void pick_project_file().then((path) => {
      if (path !== null) setProjectToOpen(path);
    });
  }, []);

  // Start-up: a project file named on the command line is offered at once.
  useEffect(() => {
    take_pending_project().then(
      (path) => {
        if (path) setProjectToOpen(path);
      },
      () => {},
    );
  }, []);

  return {
    trashRequest,
    setTrashRequest,
    trashBatches,
    emptyTrashConfirm,
    setEmptyTrashConfirm,
    toast,
    shareApp,
    setShareApp,
    sendDialog,
    setSendDialog,
    exportDialog,
    setExportDialog,
    projectToOpen,
    setProjectToOpen,
    reviewPrompt,
    setReviewPrompt,
    refresh_trash,
    hide_toast,
    request_trash,
    request_group_trash,
    request_selected_trash,
    move_to_trash,
    undo_from_toast,
    restore_batch,
    empty_trash,
    after_import,
    hand_off_to_editor,
    open_project_from_home,
  };
}

export type TrashFlows = ReturnType<typeof useTrashFlows>;
