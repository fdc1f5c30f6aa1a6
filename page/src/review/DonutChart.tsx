import { DONUT_CIRCUMFERENCE, donut_arcs, type Slice } from './overview_figures';

// A ring of slices drawn clockwise from twelve o'clock, each followed by a small gap.
export function DonutChart({
  slices,
  total,
  labelledBy,
}: {
  slices: readonly Slice[];
  total: number;
  labelledBy?: string;
}) {
  return (
    <svg className="donut" viewBox="0 0 140 140" role="img" aria-labelledby={labelledBy}>
      <circle className="donut-track" cx="70" cy="70" r="52" fill="none" strokeWidth="16" />
      {donut_arcs(slices, total).map((arc) => (
        <circle
          key={arc.key}
          cx="70"
          cy="70"
          r="52"
          fill="none"
          // Through the style, not the attribute: the colour is a custom property.
          style={{ stroke: arc.color }}
          strokeWidth="16"
          strokeDasharray={`${arc.length} ${DONUT_CIRCUMFERENCE - arc.length}`}
          strokeDashoffset={-arc.offset}
          transform="rotate(-90 70 70)"
        />
      ))}
    </svg>
  );
}
