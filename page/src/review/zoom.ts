// The zoom and pan arithmetic of the viewer and the compare view, apart from the components so
// that it can be checked on its own. Zoom 1 is the fitted view; the pan is the shift of the image's
// centre from its fitted place, in CSS pixels.

export const MAX_ZOOM = 8;
// Buttons and keys step by this factor in and by its inverse out.
export const ZOOM_STEP = 1.4;
// A double-click on the fitted photo in the viewer.
export const DOUBLE_CLICK_ZOOM = 3;
// One wheel notch in the compare view, whatever its size.
export const COMPARE_WHEEL_STEP = 1.12;

export interface Pan {
  x: number;
  y: number;
}

export interface ZoomState {
  zoom: number;
  pan: Pan;
}

export const FITTED: ZoomState = { zoom: 1, pan: { x: 0, y: 0 } };

export function clamp_zoom(zoom: number): number {
  return Math.min(MAX_ZOOM, Math.max(1, zoom));
}

// The viewer's zoom by `factor`, about `point` (relative to the stage's centre) when one is given,
// so that the image point under it stays there; without a point the image grows about its own
// centre. Back at 1 the image returns to its fitted place.
export function zoom_by(state: ZoomState, factor: number, point?: Pan): ZoomState {
  const zoom = clamp_zoom(state.zoom * factor);
  if (zoom === 1) return FITTED;
  if (!point) return { zoom, pan: state.pan };
  const r = zoom / state.zoom;
  return {
    zoom,
    pan: { x: point.x - (point.x - state.pan.x) * r, y: point.y - (point.y - state.pan.y) * r },
  };
}

// A window point relative to the centre of a rectangle (the stage).
export function from_centre(x: number, y: number, rect: { left: number; top: number; width: number; height: number }): Pan {
  return { x: x - rect.left - rect.width / 2, y: y - rect.top - rect.height / 2 };
}

// The viewer's wheel: smooth, in proportion to the distance scrolled; 100 px down is ×0.819.
export function wheel_factor(deltaY: number): number {
  return Math.exp(-deltaY / 500);
}

// The compare view's wheel: one fixed step per event, in by upward turns.
export function compare_wheel_factor(deltaY: number): number {
  return deltaY < 0 ? COMPARE_WHEEL_STEP : 1 / COMPARE_WHEEL_STEP;
}

// Percent of the image's own pixels shown per CSS pixel: 100 % is one image pixel per CSS pixel.
// Before any image has been measured it is the zoom itself.
export function zoom_percent(zoom: number, layoutWidth: number, naturalWidth: number): number {
  if (layoutWidth > 0 && naturalWidth > 0) return Math.round((layoutWidth * zoom * 100) / naturalWidth);
  return Math.round(zoom * 100);
}

// The zoom at which one image pixel takes one CSS pixel; the fitted image is never enlarged, so
// this is 1 or more.
export function actual_pixels_zoom(layoutWidth: number, naturalWidth: number): number {
  return layoutWidth > 0 && naturalWidth > 0 ? naturalWidth / layoutWidth : 1;
}

// The CSS transform of a zoomed and panned image: moved first, then scaled about its centre.
export function image_transform({ zoom, pan }: ZoomState): string {
  return `translate(${pan.x}px, ${pan.y}px) scale(${zoom})`;
}
