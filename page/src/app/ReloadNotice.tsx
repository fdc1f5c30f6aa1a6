// The note the page shows once after the window had to load it again, with the review held on the
// native side offered back when it did not come back by itself. Once the review is back, the note
// says so, and names what could not come back. It goes with the review it speaks of.
import { useTranslate } from '../common/i18n';
import type { Reloaded } from './review_state';

export interface ReloadNoticeProps {
  reloaded: Reloaded;
  onShow: () => void;
  onClose: () => void;
}

export function ReloadNotice({ reloaded, onShow, onClose }: ReloadNoticeProps) {
  const { translate } = useTranslate();
  return (
    <p className="notice reload-notice" role="status">
      <span>{translate(reloaded.again ? 'reload.again' : 'reload.notice')}</span>
      {reloaded.job && <span className="reload-job">{translate(reloaded.job === 'scan' ? 'reload.runningScan' : 'reload.runningProject')}</span>}
      {reloaded.notBack && <span className="reload-lost">{translate('reload.notBack')}</span>}
      {/* "Back" only for what came back: the choices when the user had made any. */}
      {reloaded.back && <span className="reload-back">{translate(reloaded.back.choices ? 'reload.back' : 'reload.backView')}</span>}
      {reloaded.back?.lost.map((lost) => (
        <span key={lost} className="reload-lost">
          {translate(`reload.lost.${lost}`)}
        </span>
      ))}
      {reloaded.canShow && (
        <button type="button" className="btn-ghost" onClick={onShow}>
          {translate('reload.show')}
        </button>
      )}
      <button type="button" className="btn-ghost" onClick={onClose}>
        {translate('actions.close')}
      </button>
    </p>
  );
}
