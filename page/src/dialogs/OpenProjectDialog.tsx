// Opening a project file: what the file holds, its password and where its photographs are (or
// where to write the ones it carries), then the import and what it found.
import { useEffect, useRef, useState } from 'react';

import {
  import_project,
  is_busy_error,
  is_no_space_error,
  is_password_error,
  peek_project,
  project_file_failure,
  type ImportSummary,
  type NotRestored,
  type NotRestoredKind,
  type PeekSummary,
  type ProjectFileFailure,
  type WrittenBeside,
} from '../commands';
import { openDialog } from '../host';
import { error_text } from '../common/errors';
import { shorten_middle } from '../common/folders';
import { type CatalogueKey, useTranslate } from '../common/i18n';
import { Modal } from '../common/Modal';
import { FileLine } from './FileLine';
import { PasswordField } from './PasswordField';
import { photos_and_files } from './photo_counts';
import { file_name } from './project_files';

export interface OpenProjectDialogProps {
  // The top layer of the page, which alone takes keys.
  active?: boolean;
  path: string;
  onClose: () => void;
  // The result view's Close: the App shows the imported project.
  onImported: (summary: ImportSummary) => void;
  // The project was opened already (while the page was gone): the dialog shows what it found.
  summary?: ImportSummary;
  // Another job runs, so the project was not opened: the App shows that job instead.
  onBusy?: () => void;
  // The opening runs (true) or has answered (false): it is the job of the page while it runs.
  onOpening?: (running: boolean) => void;
  // Folders asked to be scanned while the opening ran, which were not added (0: none).
  refused?: number;
}

type Failure = ProjectFileFailure | 'password' | 'noSpace' | 'failed';

// A failure as the dialog tells it: its line, and the error text as the native side gave it, which
// the line shows only on hover. A failed peek leaves nothing to open.
interface Failed {
  failure: Failure;
  peek: boolean;
  detail: string;
}

// Which failure line a failed peek or import shows, by its error text.
function failure_of(error: string): Failure {
  if (is_no_space_error(error)) return 'noSpace';
  if (is_password_error(error)) return 'password';
  return project_file_failure(error) ?? 'failed';
}

const FAILURE_LINES: Record<Failure, CatalogueKey> = {
  newer: 'project.open.newer',
  denied: 'project.open.denied',
  unreadable: 'project.open.unreadable',
  damaged: 'project.open.damaged',
  notProject: 'project.open.notAProject',
  password: 'project.open.wrongPassword',
  noSpace: 'project.open.noSpace',
  failed: 'project.open.failed',
};

// Characters kept of a long file name beside a path in the lists of the result: its start and its
// end around an ellipsis; the whole path is its title.
const NAME_CHARS = 40;

// The reasons the page says in the user's language; any other is told as an error of the system,
// whose own words are the line's title.
const REASONS: Record<NotRestoredKind, CatalogueKey> = {
  folder_blocked: 'project.open.reason.folderBlocked',
  denied: 'project.open.reason.denied',
  read_only: 'project.open.reason.readOnly',
  name_too_long: 'project.open.reason.nameTooLong',
  name_refused: 'project.open.reason.nameRefused',
  disk_error: 'project.open.reason.diskError',
  changed: 'project.open.reason.changed',
  taken: 'project.open.reason.taken',
};

// Another path is another file: everything the dialog learnt or was told about the old one goes.
export function OpenProjectDialog(props: OpenProjectDialogProps) {
  return <OpenProject key={props.path} {...props} />;
}

// One folder from the native folder dialog; null when cancelled or not shown.
async function choose_folder(): Promise<string | null> {
  try {
    const chosen = await openDialog({ directory: true, multiple: false });
    const one = Array.isArray(chosen) ? (chosen.length === 1 ? chosen[0] : null) : chosen;
    return typeof one === 'string' && one !== '' ? one : null;
  } catch {
    return null;
  }
}

function OpenProject({ path, onClose, onImported, summary, onBusy, onOpening, refused = 0, active = true }: OpenProjectDialogProps) {
  const { translate: t } = useTranslate();
  const [peek, setPeek] = useState<PeekSummary | null>(null);
  const [password, setPassword] = useState('');
  const [searchRoot, setSearchRoot] = useState<string | null>(null);
  const [restoreRoot, setRestoreRoot] = useState<string | null>(null);
  const [working, setWorking] = useState(false);
  const [result, setResult] = useState<ImportSummary | null>(summary ?? null);
  const [failed, setFailed] = useState<Failed | null>(null);
  const error = failed?.failure ?? null;
  const passwordInput = useRef<HTMLInputElement>(null);

  // A wrong password gives the field the keyboard back, its text selected to be typed over: the
  // Open button it was pressed with was disabled while the import ran.
  useEffect(() => {
    if (error !== 'password') return;
    passwordInput.current?.focus();
    passwordInput.current?.select();
  }, [error]);

  // An answer that comes after the dialog closed is dropped with it. A project already opened needs
  // no look into its file.
  useEffect(() => {
    if (summary) return;
    let live = true;
    peek_project({ path }).then(
      (answer) => live && setPeek(answer),
      (e: unknown) => {
        const detail = error_text(e);
        if (live) setFailed({ failure: failure_of(detail), peek: true, detail });
      },
    );
    return () => {
      live = false;
    };
  }, [path, summary]);

  const open = async () => {
    if (!peek) return;
    setFailed(null);
    setWorking(true);
    onOpening?.(true);
    try {
      const summary = await import_project({
        path,
        password: peek.encrypted ? password : null,
        searchRoot,
        restoreRoot,
      });
      setPassword('');
      onOpening?.(false);
      setResult(summary);
    } catch (e) {
      const detail = error_text(e);
      onOpening?.(false);
      setWorking(false);
      if (is_busy_error(detail) && onBusy) return onBusy();
      setFailed({ failure: failure_of(detail), peek: false, detail });
    }
  };

  // Photos written under a new name: what has their own name, and where each went; `unreadable` of
  // them are files that gave no picture.
  const writtenList = (intro: CatalogueKey, introWithFiles: CatalogueKey, written: readonly WrittenBeside[], unreadable?: number) =>
    written.length > 0 && (
      <>
        <p>{photos_and_files(intro, introWithFiles, written.length, unreadable)}</p>
        <ul className="project-files">
          {written.map((b) => (
            <FileLine
              key={b.written}
              path={b.existing}
              note={t('project.open.writtenAs', { written: shorten_middle(file_name(b.written), NAME_CHARS) })}
              noteTitle={b.written}
            />
          ))}
        </ul>
      </>
    );

  const reason_of = (n: NotRestored) => t(n.kind !== null && n.kind in REASONS ? REASONS[n.kind] : 'project.open.reason.failed');

  const pick = async (set: (folder: string) => void) => {
    const folder = await choose_folder();
    if (folder !== null) set(folder);
  };

  // While the import runs the dialog cannot be left: the scan on the native side is being
  // replaced, and the review on screen would no longer be the one it holds. Once it has been,
  // every way out shows the imported project.
  const close = result ? () => onImported(result) : onClose;
  const heading = (
    <>
      <h2>{t('project.open.title')}</h2>
      <p className="modal-sub mono">{file_name(path)}</p>
    </>
  );

  if (result) {
    // The photos as the review counts them: the entries of files that gave no picture are said
    // apart where they were written, and counted neither among the photos found under another
    // name nor among those missing.
    const unreadable = result.unreadable;
    const relocated = result.relocated - (unreadable?.relocated ?? 0);
    const missing = result.missing - (unreadable?.missing ?? 0);
    return (
      <Modal active={active} label={t('project.open.title')} onClose={close}>
        {heading}
        <p>
          {photos_and_files('project.open.doneBody', 'project.open.doneBodyWithUnreadable', result.photos, unreadable?.files, {
            name: result.name,
          })}
        </p>
        {result.restored > 0 && (
          <p>
            {photos_and_files('project.open.restored', 'project.open.restoredWithUnreadable', result.restored, unreadable?.restored)}
          </p>
        )}
        {writtenList('project.open.besideIntro', 'project.open.besideIntroWithUnreadable', result.written_beside, unreadable?.written_beside)}
        {writtenList('project.open.sameNameIntro', 'project.open.sameNameIntroWithUnreadable', result.same_name, unreadable?.same_name)}
        {result.kept_existing > 0 && <p>{t('project.open.keptExisting', { count: result.kept_existing })}</p>}
        {relocated > 0 && <p>{t('project.open.relocated', { count: relocated })}</p>}
        {result.not_restored.length > 0 && (
          <>
            <p className="modal-warn">
              {photos_and_files(
                'project.open.notRestored',
                'project.open.notRestoredWithUnreadable',
                result.not_restored.length,
                unreadable?.not_restored,
              )}
            </p>
            <ul className="project-files">
              {result.not_restored.map((n) => (
                <FileLine key={n.path} path={n.path} note={reason_of(n)} noteTitle={n.reason} />
              ))}
            </ul>
          </>
        )}
        {missing > 0 && <p className="modal-warn">{t('project.open.missing', { count: missing })}</p>}
        <div className="modal-actions">
          <button type="button" className="btn-primary" onClick={close}>
            {t('project.close')}
          </button>
        </div>
      </Modal>
    );
  }

  const failureLine = failed && (
    <p className="error" title={failed.detail}>
      {t(FAILURE_LINES[failed.failure])}
    </p>
  );

  if (failed?.peek) {
    return (
      <Modal active={active} label={t('project.open.title')} onClose={onClose}>
        {heading}
        {failureLine}
        <div className="modal-actions">
          <button type="button" className="btn-primary" onClick={onClose}>
            {t('project.close')}
          </button>
        </div>
      </Modal>
    );
  }

  const holds = peek?.has_originals
    ? t('project.open.withOriginals')
    : peek?.has_thumbnails
      ? t('project.open.withThumbnails')
      : t('project.open.findingsOnly');
  const folderField = (label: string, chosen: string | null, set: (f: string) => void, hint: string) => (
    <div className="project-field">
      <span className="project-field-label">{label}</span>
      <button type="button" className="btn-quiet" title={chosen ?? undefined} onClick={() => pick(set)}>
        <span className={chosen === null ? undefined : 'mono'}>{chosen ?? t('project.open.chooseFolder')}</span>
      </button>
      <span className="project-hint">{hint}</span>
    </div>
  );

  return (
    <Modal active={active} label={t('project.open.title')} onClose={onClose} locked={working}>
      {heading}
      {peek && <p>{holds}</p>}
      {peek?.encrypted && (
        <PasswordField
          label={t('project.password')}
          value={password}
          onChange={setPassword}
          hint={t('project.open.passwordHint')}
          autoFocus
          ref={passwordInput}
        />
      )}
      {peek &&
        !peek.has_originals &&
        folderField(t('project.open.whereAre'), searchRoot, setSearchRoot, t('project.open.whereAreHint'))}
      {peek?.has_originals &&
        folderField(t('project.open.whereTo'), restoreRoot, setRestoreRoot, t('project.open.whereToHint'))}
      {failureLine}
      {working && refused > 0 && (
        <p className="job-refused" role="status">
          {t('scan.refusedOpening', { count: refused })}
        </p>
      )}
      <div className="modal-actions">
        <button type="button" className="btn-quiet" disabled={working} onClick={onClose}>
          {t('project.cancel')}
        </button>
        <button
          type="button"
          className="btn-primary"
          disabled={working || peek === null || (peek.encrypted && password === '')}
          onClick={open}
        >
          {working ? t('project.open.working') : t('project.open.go')}
        </button>
      </div>
    </Modal>
  );
}
