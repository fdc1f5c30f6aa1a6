// The note the page shows while its preferences last only this run: the window could not use its
// data folder, so the theme, the language and the last folders are forgotten when it closes.
import { useTranslate } from '../common/i18n';

export function StorageNotice({ onClose }: { onClose: () => void }) {
  const { translate } = useTranslate();
  return (
    <p className="notice storage-notice" role="status">
      <span>{translate('storage.notKept')}</span>
      <button type="button" className="btn-ghost" onClick={onClose}>
        {translate('actions.close')}
      </button>
    </p>
  );
}
