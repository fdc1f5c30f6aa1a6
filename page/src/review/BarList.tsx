import { format_count } from '../common/format';
import { useTranslate } from '../common/i18n';
import type { Row } from './overview_figures';

// The last characters of a long label, which stay in sight when the label is cut in the middle:
// camera names that begin alike ("Canon EOS R5", "Canon EOS R6") still read apart.
const KEPT_END = 5;

// One labelled bar per row, scaled to the largest value.
export function BarList({ rows }: { rows: readonly Row[] }) {
  const { language } = useTranslate();
  const scale = Math.max(1, ...rows.map((r) => r.value));
  return (
    <ul className="bars">
      {rows.map((row, i) => {
        const cut = Math.max(0, row.label.length - KEPT_END);
        return (
          <li key={i}>
            {/* A long name is cut in its middle; the whole name shows on hover. */}
            <span className="bar-label mono" title={row.label}>
              <span className="bar-head">{row.label.slice(0, cut)}</span>
              <span className="bar-end">{row.label.slice(cut)}</span>
            </span>
            <span className="bar-track">
              <span className="bar-fill" style={{ width: `${(row.value / scale) * 100}%` }} />
            </span>
            <span className="bar-value mono">{format_count(row.value, language)}</span>
          </li>
        );
      })}
    </ul>
  );
}
