// The whole batch as a grid before anything moves. A click on a photo pulls it out of the batch
// (or puts it back); Move sends only what is left, in the order the photos were given.
import { useEffect, useMemo, useRef, useState } from 'react';

import type { Photo } from '../commands';
import { Modal } from '../common/Modal';
import { PhotoCell } from '../common/PhotoCell';
import { FolderName } from '../common/FolderName';
import { is_shared, shared_names } from '../common/folders';
import { format_bytes } from '../common/format';
import { useTranslate } from '../common/i18n';
import { LastCopies, type LastCopy } from './LastCopies';

const NO_GROUPS: readonly LastCopy[] = [];

export interface TrashConfirmProps {
  // The top layer of the page, which alone takes keys.
  active?: boolean;
  // Never empty, in the order to show.
  photos: Photo[];
  // The groups of which the batch holds every photo still on this computer.
  lastCopies?: readonly LastCopy[];
  onCancel: () => void;
  // The paths of the photos left in the batch, in the order of `photos`.
  onConfirm: (paths: string[]) => void;
}

export function TrashConfirm({ photos, lastCopies = NO_GROUPS, onCancel, onConfirm, active = true }: TrashConfirmProps) {
  const { translate: t, language } = useTranslate();
  // Paths pulled out of the batch; the dialog starts with none whenever it opens.
  const [out, setOut] = useState<ReadonlySet<string>>(() => new Set());
  const cancel = useRef<HTMLButtonElement>(null);

  useEffect(() => cancel.current?.focus(), []);

  const kept = useMemo(() => photos.filter((p) => !out.has(p.path)), [photos, out]);
  const keptSize = kept.reduce((sum, p) => sum + p.size, 0);
  const shared = useMemo(() => shared_names(photos), [photos]);
  const title = t('confirm.title', { count: kept.length });
  // A group is whole in the batch until one of its photos is pulled out.
  const whole = useMemo(() => lastCopies.filter((c) => c.members.every((p) => !out.has(p))), [lastCopies, out]);

  const toggle = (path: string) =>
    setOut((old) => {
      const next = new Set(old);
      if (!next.delete(path)) next.add(path);
      return next;
    });
  const grid = useRef<HTMLDivElement>(null);
  // The button goes with its group's line: the focus goes to the photo left out, where the change
  // shows (and where Enter puts it back), never to Move.
  const leaveOut = (path: string) => {
    toggle(path);
    const at = photos.findIndex((p) => p.path === path);
    (grid.current?.children[at] as HTMLElement | undefined)?.focus();
  };

  return (
    <Modal active={active} label={title} onClose={onCancel} wide>
      <h2>{title}</h2>
      <p className="modal-sub">{t('confirm.body', { count: kept.length, size: format_bytes(keptSize, language) })}</p>
      <LastCopies groups={whole} shared={shared} onLeaveOut={leaveOut} />
      <div ref={grid} className="review-grid">
        {photos.map((p, i) => {
          const excluded = out.has(p.path);
          return (
            <PhotoCell
              key={i}
              photo={p}
              className={'review-cell' + (excluded ? ' excluded' : '')}
              box="review-thumb"
              title={p.path}
              pressed={!excluded}
              onClick={() => toggle(p.path)}
              marks={
                <span className="review-mark" aria-hidden="true">
                  {excluded ? '↺' : '✕'}
                </span>
              }
            >
              <span className="review-name mono">{p.name}</span>
              {is_shared(shared, p.name) && <FolderName path={p.path} className="review-folder mono" />}
              <span className="review-size mono">{format_bytes(p.size, language)}</span>
            </PhotoCell>
          );
        })}
      </div>
      <p className="modal-hint">{out.size > 0 ? t('confirm.restoreHint', { count: out.size }) : t('confirm.excludeHint')}</p>
      <div className="modal-actions">
        <button ref={cancel} type="button" className="btn-ghost" onClick={onCancel}>
          {t('confirm.cancel')}
        </button>
        <button
          type="button"
          className="btn-danger"
          disabled={kept.length === 0}
          onClick={() => onConfirm(kept.map((p) => p.path))}
        >
          {t('confirm.confirm', { count: kept.length })}
        </button>
      </div>
    </Modal>
  );
}
