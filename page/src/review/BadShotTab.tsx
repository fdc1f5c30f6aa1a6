// The Bad Shot tab: blurry, closed-eye, under- and overexposed photos, worst first, narrowed by
// kind, selected and handed to the trash confirmation as one batch.
import { useMemo, useState } from 'react';

import type { ScanResult } from '../commands';
import { format_count } from '../common/format';
import { useTranslate } from '../common/i18n';
import { PhotoCell } from '../common/PhotoCell';
import { type BadShotFilter, bad_shot_kinds, flagged_list, shown_entries } from './badshot';
import { BadShotIcon } from './BadShotIcon';
import { ExpandControl } from './ExpandControl';

export interface BadShotTabProps {
  view: ScanResult;
  // Photo indices, in the order they were selected.
  selected: readonly number[];
  onToggle: (index: number) => void;
  onSelectAll: (indices: number[]) => void;
  onClear: () => void;
  onTrashSelected: () => void;
  onExpand: (indices: number[], at: number) => void;
  // The filter, when the App holds it (a reload brings it back); else the tab's own.
  filter?: BadShotFilter;
  onFilter?: (filter: BadShotFilter) => void;
}

const filters: readonly BadShotFilter[] = ['all', ...bad_shot_kinds.map((k) => k.id)];

export function BadShotTab(props: BadShotTabProps) {
  const { view, selected, onToggle, onSelectAll, onClear, onTrashSelected, onExpand, onFilter } = props;
  const { translate: t, language } = useTranslate();
  // Every visit of the tab starts with "all".
  const [own, setOwn] = useState<BadShotFilter>('all');
  const filter = props.filter ?? own;
  const setFilter = (f: BadShotFilter) => {
    setOwn(f);
    onFilter?.(f);
  };

  // Worked out once per photo list, not on every press of a cell.
  const list = useMemo(() => flagged_list(view.photos), [view.photos]);
  const shown = useMemo(() => shown_entries(list, filter), [list, filter]);
  const shownIndices = useMemo(() => shown.map((e) => e.index), [shown]);
  const chosen = useMemo(() => new Set(selected), [selected]);

  if (list.entries.length === 0) {
    return (
      <div className="empty">
        <h2>{t('badshot.none')}</h2>
      </div>
    );
  }

  const label = (f: BadShotFilter) => t(`badshot.${f}`);

  return (
    <>
      <div className="badshot-filters" role="tablist" aria-label={t('badshot.tab')}>
        {filters.map((f) => (
          <button
            key={f}
            type="button"
            role="tab"
            aria-selected={filter === f}
            className={'badshot-filter' + (filter === f ? ' on' : '')}
            disabled={list.counts[f] === 0}
            onClick={() => setFilter(f)}
          >
            {f !== 'all' && <BadShotIcon category={f} />}
            {label(f)}
            <span className="badshot-count mono">{format_count(list.counts[f], language)}</span>
          </button>
        ))}
      </div>
      <div className="blur-actions">
        <button type="button" className="btn-ghost" disabled={shown.length === 0} onClick={() => onSelectAll(shownIndices)}>
          {t('blur.selectAll')}
        </button>
        {selected.length > 0 && (
          <button type="button" className="btn-ghost" onClick={onClear}>
            {t('blur.clear')}
          </button>
        )}
        <span className="spacer" />
        <button type="button" className="btn-danger" disabled={selected.length === 0} onClick={onTrashSelected}>
          {t('blur.trash', { count: selected.length })}
        </button>
      </div>
      <div className="blur-grid">
        {shown.map((e, at) => {
          const sel = chosen.has(e.index);
          return (
            <PhotoCell
              key={e.photo.path}
              photo={e.photo}
              className={'cell' + (sel ? ' sel' : '')}
              title={`${e.photo.name} — ${e.kinds.map(label).join(', ')}`}
              onClick={() => onToggle(e.index)}
              marks={
                <>
                  <span className="badges" aria-hidden="true">
                    {e.kinds.map((k) => (
                      <span key={k} className="badge-flag" title={label(k)}>
                        <BadShotIcon category={k} />
                      </span>
                    ))}
                  </span>
                  {sel && <span className="check">✓</span>}
                  <ExpandControl label={t('viewer.open')} onExpand={() => onExpand(shownIndices, at)} />
                </>
              }
            />
          );
        })}
      </div>
    </>
  );
}
