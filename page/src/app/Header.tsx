// The bar across the top: the wordmark (except on the home screen, which shows it large), the
// trash link while the trash holds photos, Send while the view has photos, and Settings.
import { format_count } from '../common/format';
import { useTranslate } from '../common/i18n';
import { GearIcon } from '../common/icons';
import type { Screen } from './review_state';
import { Wordmark } from './Wordmark';

export interface HeaderProps {
  screen: Screen;
  trashCount: number;
  canSend: boolean;
  onTrashLink: () => void;
  onSend: () => void;
  onSettings: () => void;
}

export function Header({ screen, trashCount, canSend, onTrashLink, onSend, onSettings }: HeaderProps) {
  const { translate, language } = useTranslate();
  const inReview = screen === 'results' || screen === 'trash';
  return (
    <header className="topbar">
      {screen !== 'home' && <Wordmark className="brand" />}
      <span className="spacer" />
      {inReview && trashCount > 0 && (
        <button type="button" className={screen === 'trash' ? 'trash-link on' : 'trash-link'} onClick={onTrashLink}>
          {translate('trash.link')}
          <span className="count mono">{format_count(trashCount, language)}</span>
        </button>
      )}
      {screen === 'results' && canSend && (
        <button type="button" className="trash-link" title={translate('project.send.hint')} onClick={onSend}>
          {translate('project.send.link')}
        </button>
      )}
      <button
        type="button"
        className="theme-btn"
        aria-label={translate('settings.title')}
        title={translate('settings.title')}
        onClick={onSettings}
      >
        <GearIcon />
      </button>
    </header>
  );
}
