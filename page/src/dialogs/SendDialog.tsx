// Send: the two ways something leaves the program, the kept photos to another application or the
// review to a project file. It only reports the choice.
import { Icon } from '../common/icons';
import { useTranslate } from '../common/i18n';
import { Modal } from '../common/Modal';

export interface SendDialogProps {
  // The top layer of the page, which alone takes keys.
  active?: boolean;
  // How many photos "To an editor" would hand over.
  keptCount: number;
  onEditor: () => void;
  onExport: () => void;
  onClose: () => void;
}

export function SendDialog({ keptCount, onEditor, onExport, onClose, active = true }: SendDialogProps) {
  const { translate: t } = useTranslate();
  return (
    <Modal active={active} label={t('project.send.title')} onClose={onClose}>
      <h2>{t('project.send.title')}</h2>
      <p className="modal-sub">{t('project.send.body')}</p>
      <div className="project-modes">
        {keptCount > 0 && (
          <button type="button" className="project-mode project-mode-row" onClick={onEditor}>
            <span className="project-mode-icon">
              {/* An arrow rising out of an open tray. */}
              <Icon size={20}>
                <path d="M12 15V3.5" />
                <path d="M7.5 8 12 3.5 16.5 8" />
                <path d="M4.5 13.5v4a2 2 0 0 0 2 2h11a2 2 0 0 0 2-2v-4" />
              </Icon>
            </span>
            <span>
              <span className="project-mode-name">{t('project.send.editor.name')}</span>
              <span className="project-mode-note">{t('project.send.editor.note', { count: keptCount })}</span>
            </span>
          </button>
        )}
        <button type="button" className="project-mode project-mode-row" onClick={onExport}>
          <span className="project-mode-icon">
            {/* A sheet with a folded corner. */}
            <Icon size={20}>
              <path d="M14 3.5H7a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2v-10z" />
              <path d="M14 3.5v5h5" />
            </Icon>
          </span>
          <span>
            <span className="project-mode-name">{t('project.send.file.name')}</span>
            <span className="project-mode-note">{t('project.send.file.note')}</span>
          </span>
        </button>
      </div>
      <div className="modal-actions">
        <button type="button" className="btn-quiet" onClick={onClose}>
          {t('project.cancel')}
        </button>
      </div>
    </Modal>
  );
}
