// Export: the review saved as a project file, in one of three sizes, optionally sealed with a
// password. The fields are deliberately not a form, so Enter never starts an export.
import { useEffect, useRef, useState } from 'react';

import { export_estimate, export_project, type ExportEstimate, type ExportMode, type ExportSummary } from '../commands';
import { saveDialog } from '../host';
import { format_bytes } from '../common/format';
import { useTranslate } from '../common/i18n';
import { Modal } from '../common/Modal';
import { SystemDetail } from '../common/SystemDetail';
import { LeftOut } from './LeftOut';
import { PasswordField } from './PasswordField';
import { photos_and_files } from './photo_counts';
import { project_file_filters } from './project_files';

export interface ExportDialogProps {
  // The top layer of the page, which alone takes keys.
  active?: boolean;
  // The similarity threshold, sent with the export.
  threshold: number;
  // The project's name, and the file name the save dialog offers.
  suggestedName: string;
  onClose: () => void;
}

const modes: ExportMode[] = ['project', 'thumbnails', 'originals'];

const text_of = (e: unknown) => (typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));

export function ExportDialog({ threshold, suggestedName, onClose, active = true }: ExportDialogProps) {
  const { translate: t, language } = useTranslate();
  const [mode, setMode] = useState<ExportMode>('project');
  const [encrypt, setEncrypt] = useState(false);
  const [password, setPassword] = useState('');
  const [passwordAgain, setPasswordAgain] = useState('');
  const [estimate, setEstimate] = useState<ExportEstimate | null>(null);
  const [working, setWorking] = useState(false);
  const [result, setResult] = useState<ExportSummary | null>(null);
  const [error, setError] = useState<string | null>(null);

  // Only the answer for the mode now chosen counts; the old figures stay until it comes.
  useEffect(() => {
    let live = true;
    export_estimate({ mode }).then(
      (answer) => live && setEstimate(answer),
      () => live && setEstimate(null),
    );
    return () => {
      live = false;
    };
  }, [mode]);

  // Ticking the box shows both password fields at once, also when the box has to scroll for them.
  const passwords = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (encrypt) passwords.current?.scrollIntoView?.({ block: 'nearest' });
  }, [encrypt]);

  const mismatch = encrypt && passwordAgain !== '' && password !== passwordAgain;
  const ready = !encrypt || (password !== '' && password === passwordAgain);

  const toggleEncrypt = (on: boolean) => {
    setEncrypt(on);
    setPassword('');
    setPasswordAgain('');
  };

  const start = async () => {
    setError(null);
    let dest: string | null;
    try {
      dest = await saveDialog({ defaultPath: `${suggestedName}.pelvor`, filters: project_file_filters });
    } catch (e) {
      setError(text_of(e));
      return;
    }
    if (typeof dest !== 'string' || dest === '') return;
    setWorking(true);
    try {
      setResult(
        await export_project({ dest, mode, threshold, name: suggestedName, password: encrypt ? password : null }),
      );
    } catch (e) {
      setError(text_of(e));
    } finally {
      setWorking(false);
      // Typed again for every attempt: a password is kept no longer than one export.
      setPassword('');
      setPasswordAgain('');
    }
  };

  if (result) {
    return (
      <Modal active={active} label={t('project.export.title')} onClose={onClose}>
        <h2>{t('project.export.doneTitle')}</h2>
        <p className="modal-sub">
          {photos_and_files(
            'project.export.doneBody',
            'project.export.doneBodyWithUnreadable',
            result.photos,
            result.unreadable,
            { size: format_bytes(result.bytes, language) },
          )}
        </p>
        {result.encrypted && <p className="modal-hint">{t('project.export.doneEncrypted')}</p>}
        <LeftOut skipped={result.skipped} named={result.left_out} />
        <div className="modal-actions">
          <button type="button" className="btn-primary" onClick={onClose}>
            {t('project.close')}
          </button>
        </div>
      </Modal>
    );
  }

  return (
    <Modal active={active} label={t('project.export.title')} onClose={onClose}>
      <h2>{t('project.export.title')}</h2>
      <p className="modal-sub">{t('project.export.body')}</p>
      <div className="project-modes">
        {modes.map((m) => (
          <button
            key={m}
            type="button"
            className={m === mode ? 'project-mode on' : 'project-mode'}
            aria-pressed={m === mode}
            onClick={() => setMode(m)}
          >
            <span className="project-mode-name">{t(`project.mode.${m}.name`)}</span>
            <span className="project-mode-note">{t(`project.mode.${m}.note`)}</span>
          </button>
        ))}
      </div>
      {estimate && (
        <p className="modal-hint">
          {photos_and_files(
            'project.export.estimate',
            'project.export.estimateWithUnreadable',
            estimate.photos,
            estimate.unreadable,
            { size: format_bytes(estimate.bytes, language) },
          )}
        </p>
      )}
      {estimate && <LeftOut skipped={estimate.skipped} named={estimate.left_out} />}
      <label className="project-check">
        <input type="checkbox" checked={encrypt} onChange={(e) => toggleEncrypt(e.target.checked)} />
        <span>{t('project.export.encrypt')}</span>
      </label>
      {encrypt && (
        <div ref={passwords}>
          <PasswordField
            label={t('project.password')}
            value={password}
            onChange={setPassword}
            hint={t('project.export.passwordHint')}
            autoFocus
          />
          <PasswordField label={t('project.export.passwordAgain')} value={passwordAgain} onChange={setPasswordAgain} />
        </div>
      )}
      {error !== null && (
        <>
          <p className="error">{t('project.export.failed')}</p>
          <SystemDetail text={error} />
        </>
      )}
      <div className="modal-actions">
        {/* Why Export waits, beside it: in a small window the password fields may lie out of sight. */}
        {mismatch ? (
          <p className="error export-reason">{t('project.export.mismatch')}</p>
        ) : (
          !ready && <p className="export-reason">{t('project.export.passwordTwice')}</p>
        )}
        <button type="button" className="btn-quiet" onClick={onClose}>
          {t('project.cancel')}
        </button>
        <button type="button" className="btn-primary" disabled={working || !ready} onClick={start}>
          {working ? t('project.export.working') : t('project.export.go')}
        </button>
      </div>
    </Modal>
  );
}
