import type { Row } from './overview_figures';

// One labelled bar per row, scaled to the largest value.
export function BarList({ rows }: { rows: readonly Row[] }) {
  const scale = Math.max(1, ...rows.map((r) => r.value));
  return (
    <ul className="bars">
      {rows.map((row, i) => (
        <li key={i}>
          {/* Long camera names are cut; the whole name shows on hover. */}
          <span className="bar-label mono" title={row.label}>
            {row.label}
          </span>
          <span className="bar-track">
            <span className="bar-fill" style={{ width: `${(row.value / scale) * 100}%` }} />
          </span>
          <span className="bar-value mono">{String(row.value)}</span>
        </li>
      ))}
    </ul>
  );
}
