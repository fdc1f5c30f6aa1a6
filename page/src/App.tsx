import { useEffect, useState } from 'react';

import { app_version, on_scan_progress, type ScanProgress } from './commands';
import { useTranslate } from './shell/i18n';
import { apply_theme, read_theme } from './shell/theme';
import { Wordmark } from './shell/Wordmark';

export function App() {
  const { translate } = useTranslate();
  const [version, setVersion] = useState<string | null>(null);
  const [progress, setProgress] = useState<ScanProgress | null>(null);

  useEffect(() => apply_theme(read_theme()), []);

  useEffect(() => {
    let live = true;
    app_version().then(
      (v) => live && setVersion(v),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    const subscription = on_scan_progress(setProgress);
    return () => {
      subscription.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);

  return (
    <div className="app">
      <header className="topbar">
        <Wordmark className="brand" />
        <span className="spacer" />
        {version !== null && <span className="app-version mono">{version}</span>}
      </header>
      <main className="home">
        <Wordmark className="wordmark brand" />
        <p className="tagline">{translate('tagline')}</p>
        {progress !== null && (
          <p className="scan-progress mono" data-phase={progress.phase}>
            {progress.done} / {progress.total}
          </p>
        )}
      </main>
    </div>
  );
}
