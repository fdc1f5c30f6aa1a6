// The request to leave a review, shown now and then after a cleanup (see review_record.ts for
// when). "Don't ask again", and a review page that opened, end the asking for good.
import { useEffect, useRef, useState } from 'react';

import { open_review } from '../commands';
import { useTranslate } from '../common/i18n';
import { set_review_status, take_back_review_ask } from './review_record';
import { Modal } from '../common/Modal';

export interface ReviewPromptProps {
  // The top layer of the page, which alone takes keys.
  active?: boolean;
  onClose: () => void;
}

export function ReviewPrompt({ onClose, active = true }: ReviewPromptProps) {
  const { translate: t } = useTranslate();
  const go = useRef<HTMLButtonElement>(null);
  const [failed, setFailed] = useState(false);
  const opening = useRef(false);
  const tookBack = useRef(false);
  // It comes by itself: the layer it lies in keeps a press of its first moments off it.
  useEffect(() => go.current?.focus(), []);

  const never = () => {
    set_review_status('never');
    onClose();
  };
  // The asking ends only once the review page has opened. One that cannot be opened is said so,
  // and neither answers the prompt nor counts as one of its asks.
  const leave = async () => {
    if (opening.current) return;
    opening.current = true;
    setFailed(false);
    try {
      await open_review();
    } catch {
      opening.current = false;
      if (!tookBack.current) take_back_review_ask();
      tookBack.current = true;
      setFailed(true);
      return;
    }
    set_review_status('done');
    onClose();
  };

  return (
    <Modal active={active} label={t('review.title')} onClose={onClose}>
      <h2>{t('review.title')}</h2>
      <p className="modal-sub">{t('review.body')}</p>
      {failed && (
        <p className="error" role="alert">
          {t('review.openFailed')}
        </p>
      )}
      <div className="modal-actions">
        <button type="button" className="btn-ghost" onClick={never}>
          {t('review.never')}
        </button>
        <button type="button" className="btn-ghost" onClick={onClose}>
          {t('review.later')}
        </button>
        <button ref={go} type="button" className="btn-primary" onClick={() => void leave()}>
          {t('review.go')}
        </button>
      </div>
    </Modal>
  );
}
