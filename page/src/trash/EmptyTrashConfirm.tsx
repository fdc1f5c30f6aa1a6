// The last question before the trash is deleted for good; Cancel is where the focus starts.
import { useEffect, useRef } from 'react';

import { Modal } from '../common/Modal';
import { useTranslate } from '../common/i18n';

export interface EmptyTrashConfirmProps {
  // The top layer of the page, which alone takes keys.
  active?: boolean;
  count: number;
  // The byte total, already formatted.
  size: string;
  onCancel: () => void;
  onConfirm: () => void;
}

export function EmptyTrashConfirm({ count, size, onCancel, onConfirm, active = true }: EmptyTrashConfirmProps) {
  const { translate: t } = useTranslate();
  const cancel = useRef<HTMLButtonElement>(null);

  useEffect(() => cancel.current?.focus(), []);

  return (
    <Modal active={active} label={t('trash.emptyTitle')} onClose={onCancel}>
      <h2>{t('trash.emptyTitle')}</h2>
      <p className="modal-sub">{t('trash.emptyBody', { count, size })}</p>
      <div className="modal-actions">
        <button ref={cancel} type="button" className="btn-ghost" onClick={onCancel}>
          {t('confirm.cancel')}
        </button>
        <button type="button" className="btn-danger" onClick={onConfirm}>
          {t('trash.emptyConfirm')}
        </button>
      </div>
    </Modal>
  );
}
