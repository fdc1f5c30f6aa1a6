// The ways photos leave the review: the trash (request, move, undo, put back, empty), projects
// (named on the command line, opened from the home screen, shown after an import), and handing
// the kept photos to another application from the Send dialog.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';

import { list_trash, take_pending_project, type ImportSummary, type Photo, type TrashBatch } from '../commands';
import { SHARE_APP_KEY, read_item } from './storage';
import type { Cancel } from './timers';
import type { ReviewFlows } from './useReviewFlows';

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

  // Opens the trash confirmation for these photos; nothing for an empty list.
  const request_trash = useCallback((photos: Photo[]) => {
    if (photos.length === 0) return;
    latest.current.review.setError(null);
    setTrashRequest(photos);
  }, []);

  // A group's members but the one kept.
  const request_group_trash = useCallback(
    (group: number) => {
      const { view, kept } = latest.current.review;
      const g = view?.groups[group];
      if (!view || !g) return;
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

  // Not built yet: moves the confirmed paths into a new batch, regroups, refreshes the trash
  // list, shows the toast for 8 s and asks whether the review prompt is due.
  const move_to_trash = useCallback((_paths: string[]) => {
    setTrashRequest(null);
  }, []);

  // Not built yet: puts the toast's batch back, then regroups and refreshes the trash list.
  const undo_from_toast = useCallback(() => {}, []);

  // Not built yet: puts one batch back from the trash screen, then regroups and refreshes.
  const restore_batch = useCallback((_batchId: string) => {}, []);

  // Not built yet: empties the trash, hides the toast and refreshes the trash list.
  const empty_trash = useCallback(() => {
    setEmptyTrashConfirm(false);
  }, []);

  // Not built yet: shows the imported project (days, regroup, blur threshold, results screen)
  // and forgets the last folders.
  const after_import = useCallback((_summary: ImportSummary) => {
    setProjectToOpen(null);
  }, []);

  // Not built yet: hands the kept photos to the remembered application, or one picked first.
  const hand_off_to_editor = useCallback(() => {
    setSendDialog(false);
  }, []);

  // Not built yet: picks a project file with the native open dialog and shows it to be opened.
  const open_project_from_home = useCallback(() => {}, []);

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
