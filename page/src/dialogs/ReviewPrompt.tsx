// The request to leave a review, shown now and then after a cleanup (see review_record.ts for
// when). "Don't ask again", and a review page that opened, end the asking for good.
import { useEffect, useRef, useState } from 'react';

import { open_review } from '../commands';
import { useTranslate } from '../common/i18n';
import { after } from '../common/timers';
import { REVIEW_PROMPT_GUARD_MS } from '../common/tuning';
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
  // The prompt comes on its own, while the user is at something else: a click or key that
  // arrives in its first moments was meant for that, and so is the click a key makes when it is
  // let go later (Space). Each press notes whether it came early, and an early one moves no focus
  // either; the click after it reads that.
  const ready = useRef(false);
  const pressedEarly = useRef(false);
  const opening = useRef(false);
  const tookBack = useRef(false);
  useEffect(() => go.current?.focus(), []);
  useEffect(() => {
    const cancel = after(REVIEW_PROMPT_GUARD_MS, () => {
      ready.current = true;
    });
    const press = (e: Event) => {
      pressedEarly.current = !ready.current;
      // A pointer's focus comes with its mousedown, which preventing its pointerdown would
      // leave out altogether.
      if (pressedEarly.current && e.type !== 'pointerdown') e.preventDefault();
    };
    const presses = ['pointerdown', 'mousedown', 'keydown'];
    for (const kind of presses) window.addEventListener(kind, press, true);
    return () => {
      cancel();
      for (const kind of presses) window.removeEventListener(kind, press, true);
    };
  }, []);
  const meant = (act: () => void) => () => {
    if (ready.current && !pressedEarly.current) act();
  };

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
    <Modal active={active} label={t('review.title')} onClose={meant(onClose)}>
      <h2>{t('review.title')}</h2>
      <p className="modal-sub">{t('review.body')}</p>
      {failed && (
        <p className="error" role="alert">
          {t('review.openFailed')}
        </p>
      )}
      <div className="modal-actions">
        <button type="button" className="btn-ghost" onClick={meant(never)}>
          {t('review.never')}
        </button>
        <button type="button" className="btn-ghost" onClick={meant(onClose)}>
          {t('review.later')}
        </button>
        <button ref={go} type="button" className="btn-primary" onClick={meant(() => void leave())}>
          {t('review.go')}
        </button>
      </div>
    </Modal>
  );
}
