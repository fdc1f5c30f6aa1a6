// One photo over the whole window, always on a dark ground: the preview at once, then the
// full-size image that `detail_preview` names; zoom up to eight times about the pointer, pan by
// dragging, step through the list, and keep the photo when the list is a duplicate group.
import { type MouseEvent, type SyntheticEvent, useEffect, useRef, useState } from 'react';

import { detail_preview, type Photo } from '../commands';
import { assetUrl } from '../host';
import { changed_key, reviewed_image } from '../common/PhotoCell';
import { format_bytes, format_count, format_date, format_percent } from '../common/format';
import { useTranslate } from '../common/i18n';
import { useWindowKeys } from '../common/window_keys';
import { has_bad_shot, is_flagged } from './badshot';
import { BadShotFindings } from './BadShotFindings';
import { useStillPage } from './page_scroll';
import {
  actual_pixels_zoom,
  clamp_zoom,
  DOUBLE_CLICK_ZOOM,
  FITTED,
  from_centre,
  image_transform,
  MAX_ZOOM,
  wheel_factor,
  zoom_by,
  zoom_percent,
  ZOOM_STEP,
} from './zoom';
import { useZoomPan, type ZoomPanRules } from './useZoomPan';

export interface PhotoViewerProps {
  photos: Photo[];
  index: number;
  onIndex: (index: number) => void;
  onClose: () => void;
  // Only for a duplicate group.
  onKeep?: (index: number) => void;
  isKept: boolean;
  // The paths of photos that no scan judged: the viewer states no verdict of theirs.
  unjudged?: readonly string[];
  // The top layer of the page, which alone takes keys.
  active?: boolean;
}

// The viewer zooms about the pointer (or the image's centre from the buttons) and pans only a
// zoomed image.
const VIEWER_ZOOM: ZoomPanRules = {
  step: (v, factor) => zoom_by(v, factor),
  wheel: (v, e, stage) => zoom_by(v, wheel_factor(e.deltaY), from_centre(e.clientX, e.clientY, stage.getBoundingClientRect())),
  canPan: (v) => v.zoom > 1,
  factor: ZOOM_STEP,
};

// What the shown photo is: a change of either path means another image to load.
const photo_key = (p: Photo) => `${p.path}\n${p.preview}`;

export function PhotoViewer({ photos, index, onIndex, onClose, onKeep, isKept, unjudged, active = true }: PhotoViewerProps) {
  const { translate: t, language } = useTranslate();
  const photo = photos[index] as Photo | undefined;
  const key = photo ? photo_key(photo) : '';

  const { view, setView, surface: stage, drag, zoomIn, zoomOut, zoomKey } = useZoomPan(VIEWER_ZOOM, photo !== undefined);
  // The detail image answered for one photo; shown only while that photo is.
  const [detail, setDetail] = useState<{ key: string; path: string } | null>(null);
  // Of the image loaded last; kept across photos until the next image has loaded.
  const [measured, setMeasured] = useState({ layout: 0, natural: 0 });
  const [shownKey, setShownKey] = useState(key);
  if (shownKey !== key) {
    // Another photo: it starts fitted, from its preview.
    setShownKey(key);
    setView(FITTED);
  }

  const image = useRef<HTMLImageElement>(null);

  // Ask for the full-size image of the photo shown; an answer that comes back after the photo
  // changed or the viewer closed is dropped.
  // A photo that is not on this computer is shown from what the project carried, never from its
  // path, where another file may stand now.
  // Nor is one whose file has changed since the review read it: the file is another picture now.
  useEffect(() => {
    if (!photo || photo.missing || photo.changed) return;
    let current = true;
    detail_preview({ path: photo.path }).then(
      (answer) => {
        if (current && typeof answer === 'string' && answer !== '') setDetail({ key, path: answer });
      },
      () => {
        // the preview stays
      },
    );
    return () => {
      current = false;
    };
    // The key names the photo; the photo object itself may be a fresh copy of the same one.
  }, [key]);

  const count = photos.length;
  const step = (k: number) => onIndex((index + k + count) % count);

  // Its keys, while it is the top layer.
  useWindowKeys(active, (e) => {
    switch (e.key) {
      case 'Escape':
        onClose();
        break;
      case 'ArrowRight':
        if (count > 1) step(1);
        break;
      case 'ArrowLeft':
        if (count > 1) step(-1);
        break;
      default:
        zoomKey(e.key);
    }
  });
  useStillPage(photo !== undefined);

  const measure = () => {
    const img = image.current;
    if (img && img.complete && img.naturalWidth > 0) setMeasured({ layout: img.offsetWidth, natural: img.naturalWidth });
  };
  // The fitted width follows the window, and with it the percent.
  useEffect(() => {
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, []);

  if (!photo) return null;

  const { zoom } = view;
  const zoomed = zoom > 1;
  const src = assetUrl(detail?.key === key ? detail.path : reviewed_image(photo));
  const percent = zoom_percent(zoom, measured.layout, measured.natural);

  const pointAt = (e: { clientX: number; clientY: number }) =>
    from_centre(e.clientX, e.clientY, stage.current!.getBoundingClientRect());

  const onStageClick = (e: MouseEvent) => {
    if (e.target === e.currentTarget && !zoomed) onClose();
  };
  const onStageDoubleClick = (e: MouseEvent) => {
    if (zoomed) setView(FITTED);
    else setView((v) => zoom_by(v, DOUBLE_CLICK_ZOOM, pointAt(e)));
  };
  const onZoomLevel = () => {
    if (zoomed) setView(FITTED);
    else setView((v) => ({ zoom: clamp_zoom(actual_pixels_zoom(measured.layout, measured.natural)), pan: v.pan }));
  };
  // The arrows are the stage's own: neither their click nor a quick second click reaches it.
  const navClick = (e: MouseEvent, k: number) => {
    e.stopPropagation();
    step(k);
  };
  const stop = (e: SyntheticEvent) => e.stopPropagation();

  const size = photo.kind ?? (photo.width > 0 ? `${photo.width} × ${photo.height}` : null);
  const judged = !unjudged?.includes(photo.path);

  return (
    <div className="lightbox" role="dialog" aria-modal="true" aria-label={photo.name} tabIndex={-1}>
      {judged && has_bad_shot(photo.bad_shot) && (
        <div className="lightbox-findings">
          <BadShotFindings bad={photo.bad_shot} />
        </div>
      )}
      <div className="lightbox-bar">
        <span className="lightbox-name mono" title={photo.path}>
          {photo.name}
        </span>
        {count > 1 && (
          <span className="lightbox-counter mono">
            {format_count(index + 1, language)} / {format_count(count, language)}
          </span>
        )}
        <span className="spacer" />
        <div className="zoom-group">
          <button
            type="button"
            aria-label={t('viewer.zoomOut')}
            title={t('viewer.zoomOut')}
            disabled={zoom <= 1}
            onClick={zoomOut}
          >
            −
          </button>
          <button
            type="button"
            className="zoom-level mono"
            title={zoomed ? t('viewer.fit') : t('viewer.actual')}
            onClick={onZoomLevel}
          >
            {format_percent(percent, language)}
          </button>
          <button
            type="button"
            aria-label={t('viewer.zoomIn')}
            title={t('viewer.zoomIn')}
            disabled={zoom >= MAX_ZOOM}
            onClick={zoomIn}
          >
            +
          </button>
        </div>
        {onKeep && (
          <button
            type="button"
            className={'lightbox-keep' + (isKept ? ' on' : '')}
            disabled={isKept || photo.missing}
            onClick={() => onKeep(index)}
          >
            {isKept ? t('viewer.kept') : t('viewer.keep')}
          </button>
        )}
        <button
          type="button"
          className="lightbox-close"
          aria-label={t('viewer.close')}
          title={t('viewer.close')}
          onClick={onClose}
        >
          ✕
        </button>
      </div>
      <div
        ref={stage}
        className={'lightbox-stage' + (zoomed ? ' zoomed' : '')}
        onClick={onStageClick}
        onDoubleClick={onStageDoubleClick}
        {...drag}
      >
        {count > 1 && !zoomed && (
          <button
            type="button"
            className="lightbox-nav prev"
            aria-label={t('viewer.previous')}
            onClick={(e) => navClick(e, -1)}
            onDoubleClick={stop}
          >
            ‹
          </button>
        )}
        {photo.missing && photo.thumb === null ? (
          <span className="lightbox-missing">{t('project.notHere')}</span>
        ) : (
          <img
            key={key}
            ref={image}
            src={src}
            alt={photo.name}
            draggable={false}
            decoding="async"
            style={{ transform: image_transform(view) }}
            onLoad={measure}
          />
        )}
        {count > 1 && !zoomed && (
          <button
            type="button"
            className="lightbox-nav next"
            aria-label={t('viewer.next')}
            onClick={(e) => navClick(e, 1)}
            onDoubleClick={stop}
          >
            ›
          </button>
        )}
      </div>
      <div className="lightbox-meta mono">
        {size !== null && <span>{size}</span>}
        {photo.missing && <span>{t('project.notHere')}</span>}
        {photo.changed && <span className="lightbox-changed">{t(changed_key(photo.changed))}</span>}
        {photo.changed && <span>{t('photo.changedHint')}</span>}
        <span>{format_bytes(photo.size, language)}</span>
        {photo.taken > 0 && <span>{format_date(photo.taken, language)}</span>}
        {/* The score alone means nothing to a person: whether the photo is blurred is judged
            against the rest of the scan, and that judgement is what the viewer says, of a photo
            that was judged. */}
        {judged && photo.blur !== null && <span>{t(is_flagged(photo.bad_shot, 'blur') ? 'viewer.blurred' : 'viewer.notBlurred')}</span>}
        <span className="hint">{t('viewer.zoomHint')}</span>
      </div>
    </div>
  );
}
