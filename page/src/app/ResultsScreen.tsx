// The frame of the results: the summary, the notices about cloud-only files and photos that could
// not be read, the tab bar with its counts, the error line of a move, a regroup or a hand-off, the
// narrowed-days notice, and the current tab.
import type { ReactNode } from 'react';

import type { ScanResult, UnreadableFile } from '../commands';
import { format_bytes, format_count } from '../common/format';
import { useTranslate } from '../common/i18n';
import { CrossIcon } from '../common/icons';
import { TABS, type ErrorLine, type Figures, type Tab } from './review_state';
import { UnreadableNotice } from './UnreadableNotice';

export interface ResultsScreenProps {
  view: ScanResult;
  tab: Tab;
  counts: { days: number; groups: number; badShots: number };
  skipped: number;
  skippedBytes: number;
  downloadProgress: Figures | null;
  stalled: Figures | null;
  unanalysed: readonly UnreadableFile[];
  error: ErrorLine;
  selectedDays: number;
  onTab: (tab: Tab) => void;
  onBack: () => void;
  onDownload: () => void;
  onClearDays: () => void;
  children: ReactNode;
}

const TAB_LABELS = {
  days: 'days.tab',
  duplicates: 'tabs.duplicates',
  badshot: 'tabs.badshot',
  addFolders: 'tabs.addFolders',
  stats: 'stats.tab',
} as const;

export function ResultsScreen(props: ResultsScreenProps) {
  const { view, tab, counts, skipped, skippedBytes, downloadProgress, stalled, error, selectedDays } = props;
  const { translate, language } = useTranslate();
  const tabCount: Partial<Record<Tab, number>> = { days: counts.days, duplicates: counts.groups, badshot: counts.badShots };
  return (
    <main className="results">
      <div className="summary">
        <span className="text">
          {view.groups.length > 0
            ? translate('results.summary', {
                count: view.groups.length,
                size: format_bytes(view.reclaimable_bytes, language),
              })
            : translate('results.noneTitle')}
        </span>
        <span className="spacer" />
        <button type="button" className="btn-ghost" onClick={props.onBack}>
          {translate('actions.back')}
        </button>
      </div>
      {skipped > 0 && (
        <div className="notice">
          {downloadProgress !== null ? (
            <>
              {translate('scan.downloading')}{' '}
              <span className="mono">
                {format_count(downloadProgress.done, language)} / {format_count(downloadProgress.total, language)}
              </span>
            </>
          ) : (
            <>
              {translate('scan.offlineAsk', { count: skipped, size: format_bytes(skippedBytes, language) })}
              <button type="button" className="btn-ghost" onClick={props.onDownload}>
                {translate('scan.download')}
              </button>
            </>
          )}
        </div>
      )}
      {stalled !== null && (
        <p className="notice">{translate('scan.stalled', { done: stalled.done, total: stalled.total })}</p>
      )}
      {props.unanalysed.length > 0 && <UnreadableNotice files={props.unanalysed} />}
      <nav className="tabs">
        {TABS.map((t) => (
          <button key={t} type="button" className={t === tab ? 'tab on' : 'tab'} onClick={() => props.onTab(t)}>
            <span className="tab-label" data-label={translate(TAB_LABELS[t])}>
              {translate(TAB_LABELS[t])}
            </span>
            {tabCount[t] !== undefined && <span className="count mono">{format_count(tabCount[t], language)}</span>}
          </button>
        ))}
      </nav>
      {error === 'share' && <p className="error">{translate('error.share')}</p>}
      {error === 'regroup' && <p className="error">{translate('error.regroup')}</p>}
      {selectedDays > 0 && tab !== 'days' && (
        <p className="notice">
          {translate('days.narrowed', { count: selectedDays })}
          <button type="button" className="btn-ghost" onClick={props.onClearDays}>
            {translate('days.clear')}
          </button>
        </p>
      )}
      {props.children}
    </main>
  );
}

export interface FoldersTabProps {
  folders: string[] | null;
  onRemove: (path: string) => void;
  onAdd: () => void;
}

// The folders of the current scan, each removable while there are two or more, and Add folders.
export function FoldersTab({ folders, onRemove, onAdd }: FoldersTabProps) {
  const { translate } = useTranslate();
  const list = folders ?? [];
  return (
    <div className="add-folders">
      <p className="add-folders-intro">{translate('addFolders.intro')}</p>
      <ul className="add-folders-list">
        {list.map((path, i) => (
          <li key={`${i}:${path}`} className="add-folders-item">
            <span className="mono" title={path}>
              {path}
            </span>
            {list.length >= 2 && (
              <button
                type="button"
                className="add-folders-remove"
                aria-label={translate('addFolders.remove')}
                title={translate('addFolders.remove')}
                onClick={() => onRemove(path)}
              >
                <CrossIcon />
              </button>
            )}
          </li>
        ))}
      </ul>
      <button type="button" className="btn-primary" onClick={onAdd}>
        {translate('addFolders.action')}
      </button>
    </div>
  );
}
