// The request to leave a review, shown now and then after a cleanup (see review_record.ts for
// when). Either answer but "Later" ends the asking for good.
import { useEffect, useRef } from 'react';

import { open_review } from '../commands';
import { useTranslate } from '../common/i18n';
import { set_review_status } from './review_record';
import { Modal } from '../common/Modal';

export interface ReviewPromptProps {
  // The top layer of the page, which alone takes keys.
  active?: boolean;
  onClose: () => void;
}

export function ReviewPrompt({ onClose, active = true }: ReviewPromptProps) {
  const { translate: t } = useTranslate();
  const go = useRef<HTMLButtonElement>(null);
  useEffect(() => go.current?.focus(), []);

  const never = () => {
    set_review_status('never');
    onClose();
  };
  // The answer is stored first, so a review page that fails to open still ends the asking.
  const leave = () => {
    set_review_status('done');
    open_review().catch(() => {});
    onClose();
  };

  return (
    <Modal active={active} label={t('review.title')} onClose={onClose}>
      <h2>{t('review.title')}</h2>
      <p className="modal-sub">{t('review.body')}</p>
      <div className="modal-actions">
        <button type="button" className="btn-ghost" onClick={never}>
          {t('review.never')}
        </button>
        <button type="button" className="btn-ghost" onClick={onClose}>
          {t('review.later')}
        </button>
        <button ref={go} type="button" className="btn-primary" onClick={leave}>
          {t('review.go')}
        </button>
      </div>
    </Modal>
  );
}
