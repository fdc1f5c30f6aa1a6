// The note after a move, with Undo. Its batch and its timer belong to the App.
import { useTranslate } from '../common/i18n';

export interface UndoToastProps {
  count: number;
  // Absent when there is no batch to put back.
  onUndo?: () => void;
}

export function UndoToast({ count, onUndo }: UndoToastProps) {
  const { translate: t } = useTranslate();
  return (
    <div className="toast" role="status">
      <span>{t('toast.moved', { count })}</span>
      {onUndo && (
        <button type="button" className="toast-undo" onClick={onUndo}>
          {t('toast.undo')}
        </button>
      )}
    </div>
  );
}
