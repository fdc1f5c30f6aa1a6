// The note after a drop that held files: only folders can be scanned, so the files were left out,
// and what the window showed stays as it was (or the folders of the drop are scanned).
import { useTranslate } from '../common/i18n';

export function DropNotice({ count, onClose }: { count: number; onClose: () => void }) {
  const { translate } = useTranslate();
  return (
    <p className="notice drop-notice" role="status">
      <span>{translate('home.notFolders', { count })}</span>
      <button type="button" className="btn-ghost" onClick={onClose}>
        {translate('actions.close')}
      </button>
    </p>
  );
}
