// The trash: what it holds in total, then each batch, newest first, with its photos and Put back.
import { useMemo } from 'react';

import type { TrashBatch } from '../commands';
import { assetUrl } from '../host';
import { FolderName } from '../common/FolderName';
import { is_shared, shared_names } from '../common/folders';
import { format_bytes } from '../common/format';
import { useTranslate } from '../common/i18n';

export interface TrashScreenProps {
  // As `list_trash` answered: newest first.
  batches: TrashBatch[];
  onRestore: (batchId: string) => void;
  onEmpty: () => void;
  onBack: () => void;
}

// When a batch was made (Unix milliseconds), as the interface language writes a date and time.
export function format_batch_time(when: number, language: string): string {
  return new Intl.DateTimeFormat(language, { dateStyle: 'medium', timeStyle: 'short' }).format(when);
}

export function TrashScreen({ batches, onRestore, onEmpty, onBack }: TrashScreenProps) {
  const { translate: t, language } = useTranslate();
  const count = batches.reduce((n, b) => n + b.photos.length, 0);
  const bytes = batches.reduce((n, b) => n + b.bytes, 0);
  // Names shared across the whole trash: a photo put back goes back to its own folder.
  const shared = useMemo(() => shared_names(batches.flatMap((b) => b.photos.map((p) => ({ name: p.name, path: p.original })))), [batches]);

  return (
    <main className="results">
      <div className="summary">
        {/* An empty trash says so once, in the empty state below. */}
        <span className="text">{count > 0 ? t('trash.summary', { count, size: format_bytes(bytes, language) }) : ''}</span>
        <span className="spacer" />
        {count > 0 && (
          <button type="button" className="btn-danger" onClick={onEmpty}>
            {t('trash.emptyAction')}
          </button>
        )}
        <button type="button" className="btn-ghost" onClick={onBack}>
          {t('trash.back')}
        </button>
      </div>
      {count === 0 ? (
        <div className="empty">
          <h2>{t('trash.empty')}</h2>
          <p>{t('trash.emptyBody2')}</p>
        </div>
      ) : (
        batches.map((b) => (
          <section key={b.batch_id} className="group-card">
            <div className="batch-head">
              <span className="group-label">
                {`${format_batch_time(b.when, language)} · ${t('trash.batchCount', { count: b.photos.length })} · ${format_bytes(b.bytes, language)}`}
              </span>
              <button type="button" className="btn-ghost" onClick={() => onRestore(b.batch_id)}>
                {t('trash.restore')}
              </button>
            </div>
            <div className="blur-grid">
              {b.photos.map((p) => (
                <div key={p.stored_path} className="cell" title={p.original}>
                  <img src={assetUrl(p.preview)} alt={p.name} loading="lazy" decoding="async" />
                  <span className="score mono">
                    {p.name}
                    {is_shared(shared, p.name) && <FolderName path={p.original} className="score-folder" />}
                  </span>
                </div>
              ))}
            </div>
          </section>
        ))
      )}
    </main>
  );
}
