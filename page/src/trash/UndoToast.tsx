// The note after a move, with Undo; and, in its place, what a move left where it was and why, why
// a move failed (with what it left in the trash, and their Undo), what an Undo or a Put back could
// not bring back and why, whose file dates a disk did not keep, why the trash could not be emptied
// (and what had gone for good), or that none of these could run while a scan or a project opening
// runs (with the Undo shown before), until the user closes it. Its batch and its timer belong to the
// App. The page's words say what happened; the system's own words are only a detail the user can
// unfold.
//
// The note takes the focus when it comes (Undo, else Close), so that one key reaches it, and gives
// it back when it goes to where it was, or to the control nearest to that still there.
import { useLayoutEffect, useRef } from 'react';

import type { DatesRefusedOn, NotPutBack, Refusal } from '../commands';
import { error_why, system_why, type SystemWhy } from '../common/errors';
import { useTranslate } from '../common/i18n';
import { can_take_focus, focus_anchor, return_focus, type FocusAnchor } from '../common/focus';
import { SystemDetail } from '../common/SystemDetail';

// Whether the element shows that it has the focus (it came by the keyboard).
function focus_shown(el: Element): boolean {
  try {
    return el.matches(':focus-visible');
  } catch {
    return true;
  }
}

export interface UndoToastProps {
  // The photos the batch of Undo moved.
  count: number;
  // Absent when there is no batch to put back.
  onUndo?: () => void;
  // The photos the move left where they were, by file name; `changedSince` words their change.
  stayed?: readonly { name: string; reason: Refusal }[];
  changedSince?: 'scan' | 'project';
  // A move that failed: the photo it stopped at, the error number, the system's message. When it
  // moved nothing, `count` and Undo belong to the move before it; `inTrash` names the photos that
  // had already moved and could not go back, and `count` and Undo are then theirs.
  failure?: { name: string | null; os: number | null; detail: string; inTrash?: readonly string[] };
  // What an Undo or a Put back left in the trash, by file name; `unnamed`: the system's message of
  // one that names no photo.
  notBack?: { photos: readonly (NotPutBack & { name: string })[]; unnamed?: string };
  // New versions that a move kept under a new name beside their photo, and the photos whose file
  // dates were not kept, by file name, with the disk that did not keep them.
  keptAside?: readonly { name: string; keptAs: string }[];
  datesNotKept?: readonly string[];
  datesNotKeptOn?: DatesRefusedOn;
  // Emptying the trash failed, with the system's message; `emptied`: the photos it had deleted for
  // good by then.
  emptyFailed?: string;
  emptied?: number;
  // Nothing moved: a scan or a project opening is at its work. The Undo shown before stays.
  busy?: boolean;
  onClose: () => void;
  // The focus came onto the toast (true) or left it (false).
  onHold?: (held: boolean) => void;
}

export function UndoToast({
  count,
  onUndo,
  stayed = [],
  changedSince = 'scan',
  failure,
  notBack,
  emptyFailed,
  emptied = 0,
  busy = false,
  keptAside = [],
  datesNotKept = [],
  datesNotKeptOn = 'trash',
  onClose,
  onHold,
}: UndoToastProps) {
  const { translate: t } = useTranslate();
  const failed = failure !== undefined || notBack !== undefined || emptyFailed !== undefined || busy;
  const note = stayed.length > 0 || failed || keptAside.length > 0 || datesNotKept.length > 0;
  const inTrash = failure?.inTrash ?? [];
  const box = useRef<HTMLDivElement>(null);
  const held = useRef(false);

  // Comes with the focus, and gives it back as it goes (the App draws a new toast for each note).
  useLayoutEffect(() => {
    const own = box.current;
    // After a move, its Undo; after a failure, Close, never the Undo of the move before.
    const first = own?.querySelector<HTMLElement>(failed ? '.toast-close' : '.toast-undo, .toast-close');
    let back: FocusAnchor | null = null;
    if (own && first && can_take_focus(first)) {
      back = focus_anchor();
      first.focus({ preventScroll: true });
    }
    return () => {
      if (held.current) onHold?.(false);
      if (own?.contains(document.activeElement) && back) return_focus(back);
    };
    // Once per toast shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const why = (reason: Refusal) => t(reason === 'changed' && changedSince === 'project' ? 'toast.why.changedProject' : `toast.why.${reason}`);
  const os_why = (os: number | null) => t(`toast.why.${system_why(os)}`);
  // What the trash folder itself refused: a denial there is of Pelvor's own folder, not of a photo.
  const trash_why = (why: SystemWhy) => t(`toast.why.${why === 'denied' ? 'trashDenied' : why}`);
  // A put-back's detail is the system's message, with its error number. A photo on its way back
  // from the trash is never "no longer there": a place it cannot reach is its folder's fault.
  const back_why = (p: NotPutBack) => {
    if (p.reason !== 'failed') return t(`toast.why.${p.reason}`);
    const why = error_why(p.detail ?? '');
    return t(`toast.why.${why === 'gone' ? 'no_folder' : why}`);
  };
  const undo = onUndo && (
    <button type="button" className="toast-undo" onClick={onUndo}>
      {t('toast.undo')}
    </button>
  );

  return (
    <div
      ref={box}
      className={note ? 'toast toast-note' : 'toast'}
      role={note ? 'alert' : 'status'}
      onFocus={(e) => {
        // A keyboard user is at the toast: its time waits. A click that happened to leave the
        // focus here (it shows no focus then) does not hold it.
        if (held.current || !focus_shown(e.target)) return;
        held.current = true;
        onHold?.(true);
      }}
      onBlur={(e) => {
        if (!held.current || e.currentTarget.contains(e.relatedTarget as Node | null)) return;
        held.current = false;
        onHold?.(false);
      }}
    >
      <div className="toast-body">
        {!failed && (count > 0 || !note) && <span>{t('toast.moved', { count })}</span>}
        {failure !== undefined && inTrash.length === 0 && (
          <>
            <span className="toast-error">{t('toast.moveFailed')}</span>
            <span>
              {failure.name === null
                ? t('toast.reason', { why: trash_why(system_why(failure.os)) })
                : t('toast.stayedItem', { name: failure.name, why: os_why(failure.os) })}
            </span>
            <SystemDetail text={failure.detail} />
          </>
        )}
        {failure !== undefined && inTrash.length > 0 && (
          <>
            <span className="toast-error">{t('toast.moveFailedInTrash', { count: inTrash.length })}</span>
            <ul className="toast-list">
              {inTrash.map((name, i) => (
                <li key={i}>{name}</li>
              ))}
            </ul>
            <span>
              {failure.name === null
                ? t('toast.reason', { why: trash_why(system_why(failure.os)) })
                : t('toast.stoppedAt', { name: failure.name, why: os_why(failure.os) })}
            </span>
            <SystemDetail text={failure.detail} />
          </>
        )}
        {emptyFailed !== undefined && (
          <>
            <span className="toast-error">
              {emptied > 0
                ? t('toast.emptyPartly', { count: emptied, why: trash_why(error_why(emptyFailed)) })
                : t('toast.emptyFailed', { why: trash_why(error_why(emptyFailed)) })}
            </span>
            <SystemDetail text={emptyFailed} />
          </>
        )}
        {busy && <span className="toast-error">{t('toast.busy')}</span>}
        {notBack !== undefined && (
          <>
            <span className="toast-error">
              {notBack.photos.length > 0 ? t('toast.notBack', { count: notBack.photos.length }) : t('toast.notBackUnnamed')}
            </span>
            {notBack.photos.length > 0 ? (
              <ul className="toast-list">
                {notBack.photos.map((p, i) => (
                  <li key={i} title={p.path}>
                    {t('toast.stayedItem', { name: p.name, why: back_why(p) })}
                    <SystemDetail text={p.detail} />
                  </li>
                ))}
              </ul>
            ) : (
              <SystemDetail text={notBack.unnamed} />
            )}
          </>
        )}
        {stayed.length > 0 && (
          <>
            <span className="toast-error">{t('toast.stayed', { count: stayed.length })}</span>
            <ul className="toast-list">
              {stayed.map((s, i) => (
                <li key={i}>{t('toast.stayedItem', { name: s.name, why: why(s.reason) })}</li>
              ))}
            </ul>
          </>
        )}
        {keptAside.map((k, i) => (
          <span key={`kept-${i}`} className="toast-error">
            {t('toast.keptAside', { name: k.name, keptAs: k.keptAs })}
          </span>
        ))}
        {datesNotKept.length > 0 && (
          <>
            <span className="toast-error">
              {t(datesNotKeptOn === 'home' ? 'toast.datesNotKeptHome' : 'toast.datesNotKept', { count: datesNotKept.length })}
            </span>
            <ul className="toast-list">
              {datesNotKept.map((name, i) => (
                <li key={i}>{name}</li>
              ))}
            </ul>
          </>
        )}
        {failure !== undefined && inTrash.length === 0 && undo && (
          // The move before the failed one still stands: its Undo, kept apart.
          <div className="toast-earlier">
            <span>{t('toast.earlier', { count })}</span>
            {undo}
          </div>
        )}
      </div>
      {(failure === undefined || inTrash.length > 0) && undo}
      {note && (
        <button type="button" className="toast-close" onClick={onClose}>
          {t('actions.close')}
        </button>
      )}
    </div>
  );
}
