// The note after a move, with Undo; and, in its place, what a move left where it was and why, or
// why a move failed, until the user closes it. Its batch and its timer belong to the App.
import type { Refusal } from '../commands';
import { useTranslate } from '../common/i18n';

export interface UndoToastProps {
  count: number;
  // Absent when there is no batch to put back.
  onUndo?: () => void;
  // The photos the move left where they were, by file name.
  stayed?: readonly { name: string; reason: Refusal }[];
  // The text of a move that failed: the photo it stopped at and why.
  failure?: string;
  onClose: () => void;
}

export function UndoToast({ count, onUndo, stayed = [], failure, onClose }: UndoToastProps) {
  const { translate: t } = useTranslate();
  const note = stayed.length > 0 || failure !== undefined;
  return (
    <div className={note ? 'toast toast-note' : 'toast'} role={note ? 'alert' : 'status'}>
      <div className="toast-body">
        {(count > 0 || !note) && <span>{t('toast.moved', { count })}</span>}
        {failure !== undefined && (
          <>
            <span className="toast-error">{t('error.trash')}</span>
            <span className="toast-detail mono">{failure}</span>
          </>
        )}
        {stayed.length > 0 && (
          <>
            <span className="toast-error">{t('toast.stayed', { count: stayed.length })}</span>
            <ul className="toast-list">
              {stayed.map((s, i) => (
                <li key={i}>{t('toast.stayedItem', { name: s.name, why: t(`toast.why.${s.reason}`) })}</li>
              ))}
            </ul>
          </>
        )}
      </div>
      {onUndo && (
        <button type="button" className="toast-undo" onClick={onUndo}>
          {t('toast.undo')}
        </button>
      )}
      {note && (
        <button type="button" className="toast-close" onClick={onClose}>
          {t('actions.close')}
        </button>
      )}
    </div>
  );
}
