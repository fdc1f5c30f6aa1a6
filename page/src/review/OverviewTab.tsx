import { useId, useMemo } from 'react';

import type { ScanResult } from '../commands';
import { format_bytes, format_count } from '../common/format';
import { useTranslate } from '../common/i18n';
import { BarList } from './BarList';
import { DonutChart } from './DonutChart';
import { overview_figures, type Slice } from './overview_figures';
import { WorldMap } from './WorldMap';

// Key figures, what the photos consist of, where they were taken, and counts by format, camera
// and year, all of the current view; `unreadable`, the paths of the files the scan could not read,
// which count nowhere.
export function OverviewTab({ view, unreadable }: { view: ScanResult; unreadable: ReadonlySet<string> }) {
  const { translate, language } = useTranslate();
  const headingId = useId();
  const figures = useMemo(
    () => overview_figures(view, translate('stats.other'), unreadable),
    // The "Other" row's label follows the language.
    [view, unreadable, language],
  );
  const slices: Slice[] = [
    { key: 'dupes', label: translate('stats.dupes'), count: figures.dupes, color: 'var(--series-1)' },
    { key: 'blurry', label: translate('stats.blurry'), count: figures.blurry, color: 'var(--series-2)' },
    { key: 'rest', label: translate('stats.rest'), count: figures.rest, color: 'var(--series-rest)' },
  ];
  const kpis = [
    { label: translate('stats.photos'), value: format_count(figures.total, language) },
    { label: translate('stats.reclaim'), value: format_bytes(view.reclaimable_bytes, language) },
    { label: translate('stats.groups'), value: format_count(view.groups.length, language) },
  ];
  return (
    <div className="stats">
      <div className="kpis">
        {kpis.map((kpi, i) => (
          <div className="kpi" key={i}>
            <div className="kpi-label">{kpi.label}</div>
            <div className="kpi-value">{kpi.value}</div>
          </div>
        ))}
      </div>
      <section className="panel">
        <div className="stats-head">
          <h2 id={headingId}>{translate('stats.make')}</h2>
        </div>
        <div className="donut-row">
          <DonutChart slices={slices} total={Math.max(1, figures.total)} labelledBy={headingId} />
          <ul className="legend">
            {slices.map((slice) => (
              <li key={slice.key}>
                <span className="swatch" style={{ background: slice.color }} />
                <span className="legend-label">{slice.label}</span>
                <span className="legend-value mono">{format_count(slice.count, language)}</span>
              </li>
            ))}
          </ul>
        </div>
      </section>
      <section className="panel">
        <h2>{translate('stats.map')}</h2>
        <WorldMap photos={view.photos} />
      </section>
      <div className="panel-row">
        <section className="panel">
          <h2>{translate('stats.formats')}</h2>
          <BarList rows={figures.formats} />
        </section>
        {figures.devices.length > 0 && (
          <section className="panel">
            <h2>{translate('stats.devices')}</h2>
            <BarList rows={figures.devices} />
          </section>
        )}
        {figures.years.length > 0 && (
          <section className="panel">
            <h2>{translate('stats.years')}</h2>
            <BarList rows={figures.years} />
          </section>
        )}
      </div>
    </div>
  );
}
