// The start screen: the drop zone with the folder choice, scanning the last folders again,
// opening a project, and the error line of a failed scan.
import { useTranslate } from '../common/i18n';
import { TrayIcon } from '../common/icons';
import type { ErrorLine } from './review_state';
import { Wordmark } from './Wordmark';

export interface HomeScreenProps {
  dropping: boolean;
  lastFolders: string[] | null;
  error: ErrorLine;
  onChoose: () => void;
  onScanAgain: () => void;
  onOpenProject: () => void;
}

// The text after the last separator of a path; the whole path when that is empty.
export function folder_name(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  return name || path;
}

export function HomeScreen({ dropping, lastFolders, error, onChoose, onScanAgain, onOpenProject }: HomeScreenProps) {
  const { translate } = useTranslate();
  const folders = lastFolders ?? [];
  return (
    <main className="home">
      <Wordmark className="wordmark brand" />
      <p className="tagline">{translate('tagline')}</p>
      <div className={dropping ? 'dropzone dropping' : 'dropzone'}>
        <span className="dropzone-icon">
          <TrayIcon />
        </span>
        <p className="dropzone-text">{translate(dropping ? 'home.dropActive' : 'home.drop')}</p>
        <button type="button" className="btn-primary" onClick={onChoose}>
          {translate('home.choose')}
        </button>
      </div>
      {folders.length > 0 && (
        <button type="button" className="btn-quiet" onClick={onScanAgain}>
          {folders.length === 1
            ? translate('scan.again', { name: folder_name(folders[0]) })
            : translate('scan.againMany', { count: folders.length })}
        </button>
      )}
      <button type="button" className="btn-quiet" onClick={onOpenProject}>
        {translate('project.open.fromHome')}
      </button>
      <p className="privacy">{translate('home.privacy')}</p>
      {error === 'scan' && <p className="error">{translate('error.scan')}</p>}
      {error === 'library' && <p className="error">{translate('error.library')}</p>}
      {error === 'regroup' && <p className="error">{translate('error.regroupHome')}</p>}
      {error === 'stopped' && <p className="error">{translate('error.stopped')}</p>}
      {error === 'project' && <p className="error">{translate('error.project')}</p>}
    </main>
  );
}
