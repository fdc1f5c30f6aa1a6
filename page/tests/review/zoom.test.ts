import { describe, expect, it } from 'vitest';

import { actual_pixels_zoom, FITTED, from_centre, zoom_by, zoom_percent } from '../../src/review/zoom';

describe('zoom_by', () => {
  it('keeps the image point under the pointer through successive zooms from a panned view', () => {
    const point = { x: 120, y: -40 };
    let v = zoom_by(FITTED, 2, point);
    v = { zoom: v.zoom, pan: { x: v.pan.x + 15, y: v.pan.y - 5 } };
    // The image point under `point`, in image coordinates, before and after.
    const under = (s: typeof v) => ({ x: (point.x - s.pan.x) / s.zoom, y: (point.y - s.pan.y) / s.zoom });
    const before = under(v);
    const after = under(zoom_by(v, 1.5, point));
    expect(after.x).toBeCloseTo(before.x, 9);
    expect(after.y).toBeCloseTo(before.y, 9);
  });

  it('clamps to 1..8; at 1 the pan returns to the centre; without a point the pan stays', () => {
    expect(zoom_by({ zoom: 7.9, pan: { x: 3, y: 4 } }, 1.4)).toEqual({ zoom: 8, pan: { x: 3, y: 4 } });
    expect(zoom_by({ zoom: 1.2, pan: { x: 30, y: -8 } }, 0.5, { x: 10, y: 10 })).toEqual(FITTED);
    expect(zoom_by({ zoom: 8, pan: { x: 5, y: 6 } }, 1.4, { x: 100, y: 0 })).toEqual({ zoom: 8, pan: { x: 5, y: 6 } });
  });
});

it('measures points from the stage centre, and the percent and actual pixels from the image widths', () => {
  expect(from_centre(700, 400, { left: 100, top: 50, width: 1000, height: 600 })).toEqual({ x: 100, y: 50 });
  // [zoom, layout width, natural width, percent, actual-pixels zoom]
  const cases: [number, number, number, number, number][] = [
    [1, 1200, 6000, 20, 5],
    [5, 1200, 6000, 100, 5],
    [1, 800, 800, 100, 1],
    [2.5, 0, 6000, 250, 1], // nothing measured yet: the zoom itself
  ];
  for (const [zoom, layout, natural, percent, actual] of cases) {
    expect(zoom_percent(zoom, layout, natural)).toBe(percent);
    expect(actual_pixels_zoom(layout, natural)).toBe(actual);
  }
});
