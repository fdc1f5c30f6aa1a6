import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { invoke, listen } from './host';

interface ScanProgress {
  done: number;
  total: number;
  phase: number;
}

export function App() {
  const { t } = useTranslation();
  const [version, setVersion] = useState<string | null>(null);
  const [progress, setProgress] = useState<ScanProgress | null>(null);

  useEffect(() => {
    let live = true;
    invoke<string>('app_version').then(
      (v) => live && setVersion(v),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    const subscription = listen<ScanProgress>('scan-progress', setProgress);
    return () => {
      subscription.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);

  return (
    <div className="app">
      <header className="app-header">
        <h1>{t('app.title')}</h1>
        {version !== null && <span className="app-version">{t('app.version', { version })}</span>}
      </header>
      <main className="app-main">
        {progress !== null && (
          <p className="scan-progress" data-phase={progress.phase}>
            {t('scan.progress', { done: progress.done, total: progress.total })}
          </p>
        )}
      </main>
    </div>
  );
}
