// How the program works, in three steps: shown at the first start and from Settings.
import { useEffect, useRef } from 'react';

import { useTranslate } from '../common/i18n';
import { Modal } from '../common/Modal';

export interface GuideDialogProps {
  // The top layer of the page, which alone takes keys.
  active?: boolean;
  onClose: () => void;
}

const steps = ['scan', 'review', 'trash'] as const;

export function GuideDialog({ onClose, active = true }: GuideDialogProps) {
  const { translate: t } = useTranslate();
  const start = useRef<HTMLButtonElement>(null);
  useEffect(() => start.current?.focus(), []);

  return (
    <Modal active={active} label={t('guide.title')} onClose={onClose} className="guide">
      <h2>{t('guide.title')}</h2>
      <p className="modal-sub">{t('guide.intro')}</p>
      <ol className="guide-steps">
        {steps.map((step, i) => (
          <li key={step}>
            <span className="guide-num mono">{i + 1}</span>
            <div className="guide-body">
              <strong>{t(`guide.${step}.title`)}</strong>
              <p>{t(`guide.${step}.body`)}</p>
            </div>
          </li>
        ))}
      </ol>
      <p className="guide-privacy">{t('guide.privacy')}</p>
      <div className="modal-actions">
        <button ref={start} type="button" className="btn-primary" onClick={onClose}>
          {t('guide.start')}
        </button>
      </div>
    </Modal>
  );
}
