// A scan or a project opening under way: what it is doing, how far it is, and Stop for a scan (a
// project opening cannot be stopped); beside it, the word for folders asked to be scanned meanwhile,
// which were not added.
import type { ScanProgress } from '../commands';
import { useTranslate } from '../common/i18n';
import type { JobKind } from './review_state';

export interface ScanningScreenProps {
  progress: ScanProgress;
  job?: JobKind;
  refused?: number;
  onStop: () => void;
}

export function ScanningScreen({ progress, job = 'scan', refused = 0, onStop }: ScanningScreenProps) {
  const { translate, language } = useTranslate();
  const { done, total, phase } = progress;
  const label =
    total === 0
      ? job === 'project'
        ? 'scan.opening'
        : 'scan.preparing'
      : phase === 1
        ? 'scan.hashing'
        : phase === 2
          ? 'scan.sharpness'
          : 'scan.reviewing';
  const number = new Intl.NumberFormat(language);
  return (
    <main className="scanning">
      <span className="label">{translate(label)}</span>
      {total > 0 && (
        <span className="counter mono">
          {number.format(done)} / {number.format(total)}
        </span>
      )}
      <span className={total > 0 ? 'progress' : 'progress indeterminate'}>
        <i style={total > 0 ? { width: `${(done / total) * 100}%` } : undefined} />
      </span>
      {refused > 0 && (
        <p className="job-refused" role="status">
          {translate(job === 'project' ? 'scan.refusedOpening' : 'scan.refusedScan', { count: refused })}
        </p>
      )}
      {job === 'scan' && (
        <button type="button" className="btn-quiet" onClick={onStop}>
          {translate('scan.cancel')}
        </button>
      )}
    </main>
  );
}
