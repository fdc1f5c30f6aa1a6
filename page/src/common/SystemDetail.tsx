// The system's own words for a failure (its message, with the error number), folded away under
// "Details" for whoever wants them: the page's text is the translated reason, never these.
import { useTranslate } from './i18n';

export function SystemDetail({ text }: { text: string | undefined }) {
  const { translate: t } = useTranslate();
  if (!text) return null;
  return (
    <details className="system-detail">
      <summary>{t('error.details')}</summary>
      <span className="mono">{text}</span>
    </details>
  );
}
