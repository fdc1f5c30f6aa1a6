import { type KeyboardEvent, type MouseEvent, useEffect, useMemo, useRef, useState } from 'react';

import type { Photo } from '../commands';
import { Modal } from '../common/Modal';
import { useTranslate } from '../common/i18n';
import { PhotoCell } from '../common/PhotoCell';
import { sort_by_colour } from './colours';
import { TickIcon, WheelIcon } from './icons';

export interface DayGridProps {
  // The top layer of the page, which alone takes keys.
  active?: boolean;
  title: string;
  photos: Photo[];
  colourSorted?: boolean;
  // The photos picked for a comparison when the grid opens (a grid brought back after a reload),
  // by path; with any, the grid opens picking.
  picks?: readonly string[];
  // Every change of the picks.
  onPicks?: (paths: string[]) => void;
  onSelect: (position: number, shown: Photo[]) => void;
  onCompare: (photos: Photo[]) => void;
  onClose: () => void;
}

export function DayGrid({
  title,
  photos,
  colourSorted = false,
  picks: startPicks = [],
  onPicks,
  onSelect,
  onCompare,
  onClose,
  active = true,
}: DayGridProps) {
  const { translate: t } = useTranslate();
  const [comparing, setComparing] = useState(startPicks.length > 0);
  // Picks are held by path, so they survive a change of order and a photo listed twice is picked
  // in both of its cells.
  const [picks, setPicks] = useState<ReadonlySet<string>>(() => new Set(startPicks));
  const reportPicks = useRef(onPicks);
  reportPicks.current = onPicks;
  const reported = useRef<ReadonlySet<string>>(picks);
  useEffect(() => {
    if (picks === reported.current) return;
    reported.current = picks;
    reportPicks.current?.([...picks]);
  }, [picks]);
  const [colourOrder, setColourOrder] = useState(false);
  const closeButton = useRef<HTMLButtonElement>(null);

  const shown = useMemo(() => (colourOrder ? sort_by_colour(photos) : photos), [photos, colourOrder]);
  const offerColour = useMemo(() => !colourSorted && photos.some((p) => p.colour !== null), [photos, colourSorted]);

  useEffect(() => closeButton.current?.focus(), []);

  const togglePick = (path: string) =>
    setPicks((old) => {
      const next = new Set(old);
      if (!next.delete(path)) next.add(path);
      return next;
    });

  // The pick mark lies inside the cell's button: its own click and keys end there, so picking
  // never also opens the viewer.
  const onPickClick = (e: MouseEvent, path: string) => {
    e.preventDefault();
    e.stopPropagation();
    togglePick(path);
  };
  const onPickKey = (e: KeyboardEvent, path: string) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    e.stopPropagation();
    togglePick(path);
  };

  const compare = () => {
    if (!comparing) return setComparing(true);
    if (picks.size < 2) return;
    onCompare(shown.filter((p) => picks.has(p.path)));
  };

  return (
    <Modal active={active} label={title} onClose={onClose} wide>
      <div className="grid-head">
        <h2>{title}</h2>
        {offerColour && (
          <button
            type="button"
            className={'btn-ghost btn-sort btn-tint' + (colourOrder ? ' on' : '')}
            aria-pressed={colourOrder}
            title={t('days.sortByColourHint')}
            onClick={() => setColourOrder(!colourOrder)}
          >
            <WheelIcon />
            {colourOrder ? t('days.sortByDate') : t('days.sortByColour')}
          </button>
        )}
      </div>
      <div className="review-grid">
        {shown.map((p, i) => {
          const picked = picks.has(p.path);
          return (
            <PhotoCell
              key={i}
              photo={p}
              className="review-cell"
              box="review-thumb"
              title={p.name}
              onClick={() => onSelect(i, shown)}
              marks={
                comparing && (
                  <span
                    className={'review-pick' + (picked ? ' on' : '')}
                    role="button"
                    tabIndex={0}
                    aria-pressed={picked}
                    aria-label={t('days.compareSelect')}
                    title={t('days.compareSelect')}
                    onClick={(e) => onPickClick(e, p.path)}
                    onKeyDown={(e) => onPickKey(e, p.path)}
                    onKeyUp={(e) => {
                      // A button acts on Space when the key comes up.
                      if (e.key === ' ') e.preventDefault();
                    }}
                  >
                    <TickIcon />
                  </span>
                )
              }
            >
              <span className="review-name mono">{p.name}</span>
            </PhotoCell>
          );
        })}
      </div>
      {comparing && (
        <p className="modal-hint">
          {picks.size >= 2 ? t('days.compareCount', { count: picks.size }) : t('days.compareHint')}
        </p>
      )}
      <div className="modal-actions">
        <button ref={closeButton} type="button" className="btn-ghost" onClick={onClose}>
          {t('actions.close')}
        </button>
        {comparing && (
          <button
            type="button"
            className="btn-ghost"
            onClick={() => {
              setComparing(false);
              setPicks(new Set());
            }}
          >
            {t('confirm.cancel')}
          </button>
        )}
        <button type="button" className="btn-primary" disabled={comparing && picks.size < 2} onClick={compare}>
          {t('compare.open')}
        </button>
      </div>
    </Modal>
  );
}
