// Settings: how much room the caches take and clearing them, the language and the theme, and
// what this program is. Escape, the backdrop and Close wait while the cache is being cleared.
import { useEffect, useState } from 'react';

import { app_version, cache_usage, clear_cache, type CacheUsage } from '../commands';
import { openUrl } from '../host';
import { format_bytes } from '../common/format';
import { change_language, interface_languages, useTranslate } from '../common/i18n';
import { themes } from '../common/theme';
import { Modal } from '../common/Modal';

export interface SettingsDialogProps {
  // The top layer of the page, which alone takes keys.
  active?: boolean;
  theme: string;
  onTheme: (theme: string) => void;
  onGuide: () => void;
  // The results screen is showing.
  scanLoaded: boolean;
  onCleared: () => void;
  onClose: () => void;
}

// The product's web site; its button shows the address itself.
export const SITE_URL = 'https://pelvor.app/';
const SITE_CAPTION = 'pelvor.app';

const total = (u: CacheUsage | null) => ({
  bytes: u ? u.previews_bytes + u.scans_bytes : 0,
  files: u ? u.previews_files + u.scans_files : 0,
});

export function SettingsDialog({ theme, onTheme, onGuide, scanLoaded, onCleared, onClose, active = true }: SettingsDialogProps) {
  const { translate: t, language } = useTranslate();
  const [usage, setUsage] = useState<CacheUsage | null>(null);
  const [version, setVersion] = useState('');
  const [busy, setBusy] = useState(false);
  const [freed, setFreed] = useState<number | null>(null);
  const [failed, setFailed] = useState(false);

  // What the dialog shows at opening; a failure leaves the figure at zero or the version out.
  useEffect(() => {
    let live = true;
    cache_usage().then(
      (u) => live && setUsage(u),
      () => {},
    );
    app_version().then(
      (v) => live && setVersion(typeof v === 'string' ? v : ''),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const clear = async () => {
    setBusy(true);
    setFailed(false);
    try {
      // The answer describes the cache as it was, so it tells what was freed.
      const before = await clear_cache();
      setFreed(before.previews_bytes + before.scans_bytes);
      setUsage(await cache_usage());
      if (scanLoaded) onCleared();
    } catch {
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };

  const { bytes, files } = total(usage);
  const selected = interface_languages.some((l) => l.code === language) ? language : 'en';

  return (
    <Modal active={active} label={t('settings.title')} onClose={onClose} locked={busy} className="settings">
      <h2>{t('settings.title')}</h2>

      <section className="set-block">
        <h3>{t('settings.cache.title')}</h3>
        <div className="set-figure">
          <span className="set-value mono">{format_bytes(bytes, language)}</span>
          <span className="set-sub">{t('settings.cache.files', { count: files })}</span>
          <span className="spacer" />
          <button
            type="button"
            className={busy ? 'btn-ghost is-busy' : 'btn-ghost'}
            disabled={busy || files === 0}
            onClick={clear}
          >
            {busy ? t('settings.working') : t('settings.cache.clear')}
          </button>
        </div>
        <p className="set-note">{scanLoaded ? t('settings.cache.closes') : t('settings.cache.note')}</p>
        {freed !== null && <p className="set-ok">{t('settings.cache.freed', { size: format_bytes(freed, language) })}</p>}
      </section>

      <section className="set-block">
        <h3>{t('settings.look.title')}</h3>
        <label className="set-row">
          <span className="set-sub">{t('language')}</span>
          <select className="set-select" value={selected} onChange={(e) => change_language(e.target.value)}>
            {interface_languages.map((l) => (
              <option key={l.code} value={l.code}>
                {l.label}
              </option>
            ))}
          </select>
        </label>
        <div className="set-row">
          <span className="set-sub">{t('settings.look.theme')}</span>
          <div className="set-chips" role="group" aria-label={t('settings.look.theme')}>
            {themes.map((value) => (
              <button
                key={value}
                type="button"
                className={value === theme ? 'chip on' : 'chip'}
                aria-pressed={value === theme}
                onClick={() => onTheme(value)}
              >
                {t(`settings.look.themes.${value}`)}
              </button>
            ))}
          </div>
        </div>
      </section>

      <section className="set-block">
        <h3>{t('settings.about.title')}</h3>
        <p className="set-figure">
          <span className="set-value">Pelvor</span>
          {version !== '' && <span className="set-sub mono">{version}</span>}
        </p>
        <div className="set-links">
          <button type="button" className="btn-quiet" onClick={onGuide}>
            {t('guide.open')}
          </button>
          <button type="button" className="btn-quiet" onClick={() => openUrl(SITE_URL).catch(() => {})}>
            {SITE_CAPTION}
          </button>
        </div>
      </section>

      {failed && <p className="error">{t('settings.cache.failed')}</p>}

      <div className="modal-actions">
        <button type="button" className="btn-primary" disabled={busy} onClick={onClose}>
          {t('actions.close')}
        </button>
      </div>
    </Modal>
  );
}
