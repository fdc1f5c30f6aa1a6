// Several photos side by side over the whole window, two or four at a time, with one zoom and one
// pan for every pane, so that the same detail of near-identical shots can be compared; for a
// duplicate group, one of them can be kept from here.
import { useEffect, useMemo, useRef, useState } from 'react';

import { detail_preview, type Photo } from '../commands';
import { assetUrl } from '../host';
import { changed_key, reviewed_image } from '../common/PhotoCell';
import { format_bytes, format_count, format_percent } from '../common/format';
import { useTranslate } from '../common/i18n';
import { useWindowKeys } from '../common/window_keys';
import { useStillPage } from './page_scroll';
import { useZoomPan, type ZoomPanRules } from './useZoomPan';
import { clamp_zoom, compare_wheel_factor, FITTED, image_transform, ZOOM_STEP } from './zoom';

export interface CompareViewProps {
  photos: Photo[];
  // The photos compared, as indices into `photos`, in the order shown.
  indices: number[];
  // The index into `photos` of the group's kept photo.
  kept?: number;
  // Only for a duplicate group.
  onKeep?: (photoIndex: number) => void;
  onClose: () => void;
  // The top layer of the page, which alone takes keys.
  active?: boolean;
}

// Zooming never moves the pan: every image scales about its own centre, one fixed step a wheel
// event; a drag pans at every zoom, all panes together.
const COMPARE_ZOOM: ZoomPanRules = {
  step: (v, factor) => ({ zoom: clamp_zoom(v.zoom * factor), pan: v.pan }),
  wheel: (v, e) => ({ zoom: clamp_zoom(v.zoom * compare_wheel_factor(e.deltaY)), pan: v.pan }),
  canPan: () => true,
  factor: ZOOM_STEP,
};

export function CompareView({ photos, indices, kept, onKeep, onClose, active = true }: CompareViewProps) {
  const { translate: t, language } = useTranslate();
  const [panes, setPanes] = useState<2 | 4>(() => (indices.length >= 4 ? 4 : 2));
  const [page, setPage] = useState(0);
  const [focused, setFocused] = useState(0);
  const { view, setView, surface: grid, drag, zoomIn, zoomOut, zoomKey } = useZoomPan(COMPARE_ZOOM, true);
  // What `detail_preview` answered, by photo path, for as long as the view is open.
  const [details, setDetails] = useState<ReadonlyMap<string, string>>(() => new Map());
  // Photos whose image failed to load here once, with the image that failed last: the photo keeps
  // its warning while the view is open, and only the broken image itself is hidden.
  const [failed, setFailed] = useState<ReadonlyMap<string, string>>(() => new Map());
  useStillPage(true);

  const pageCount = Math.max(1, Math.ceil(indices.length / panes));
  const shownPage = Math.min(page, pageCount - 1);
  const shown = useMemo(() => indices.slice(shownPage * panes, (shownPage + 1) * panes), [indices, shownPage, panes]);
  // The panes drawn: indices that name no photo get none.
  const cells = shown.filter((i) => photos[i] !== undefined);

  const detailsNow = useRef(details);
  detailsNow.current = details;
  // Only photos on this computer are read at full size: another file may stand at a missing one's
  // path, and a changed one's file is another picture now.
  const shownPaths = cells.filter((i) => !photos[i].missing && !photos[i].changed).map((i) => photos[i].path);
  const passKey = shownPaths.join('\n');

  // One pass of requests per set of shown photos: each photo without an answer yet is asked for
  // once; answers that come back after the page turned or the view closed are dropped.
  useEffect(() => {
    let current = true;
    const asked = new Set<string>();
    for (const path of shownPaths) {
      if (asked.has(path) || detailsNow.current.has(path)) continue;
      asked.add(path);
      detail_preview({ path }).then(
        (answer) => {
          if (!current || typeof answer !== 'string' || answer === '') return;
          setDetails((old) => new Map(old).set(path, answer));
        },
        () => {
          // the preview stays
        },
      );
    }
    return () => {
      current = false;
    };
    // A new pass when the shown photos change, or the photo list does.
  }, [passKey, photos]);

  const shownCount = cells.length;
  const keepFocused = () => {
    const i = cells[focused];
    if (onKeep && i !== undefined) onKeep(i);
  };
  // One cursor: the pane with the keyboard focus is the current pane, so the arrows take the focus
  // along and a pane that gets the focus (Tab, a click) becomes current.
  const paneElements = useRef<(HTMLButtonElement | null)[]>([]);
  const moveTo = (at: number) => {
    const to = Math.max(0, Math.min(at, shownCount - 1));
    setFocused(to);
    paneElements.current[to]?.focus({ preventScroll: true });
  };

  // Its keys, while it is the top layer; a field that has the focus keeps them.
  useWindowKeys(active, (e) => {
    const tag = (document.activeElement as HTMLElement | null)?.tagName;
    if (tag === 'INPUT' || tag === 'TEXTAREA') return;
    switch (e.key) {
      case 'Escape':
        onClose();
        break;
      case 'ArrowRight':
        moveTo(focused + 1);
        break;
      case 'ArrowLeft':
        moveTo(focused - 1);
        break;
      case 'Enter':
        keepFocused();
        break;
      case ' ':
        // Space keeps the marked pane as Enter does, wherever the focus is; without keeping it
        // presses the control that has the focus.
        if (!onKeep) return;
        keepFocused();
        break;
      default:
        if (!zoomKey(e.key)) return;
    }
    // Enter and Space must not also press the focused button.
    e.preventDefault();
  });

  const choosePanes = (n: 2 | 4) => {
    setPanes(n);
    setPage(0);
    setFocused(0);
  };
  // A page button pressed on the first or last page is disabled there, and the focus it had would
  // fall out of the view: it goes to the pane marked on the new page.
  const root = useRef<HTMLDivElement>(null);
  const turned = useRef(false);
  const turn = (to: number) => {
    setPage(Math.max(0, Math.min(to, pageCount - 1)));
    setFocused(0);
    turned.current = true;
  };
  useEffect(() => {
    if (!turned.current) return;
    turned.current = false;
    const at = document.activeElement;
    const lost = at === null || at === document.body || !root.current?.contains(at) || (at as HTMLButtonElement).disabled;
    if (lost) paneElements.current[0]?.focus({ preventScroll: true });
  }, [shownPage]);

  const transform = image_transform(view);

  return (
    <div ref={root} className="compare-view" role="dialog" aria-modal="true" aria-label={t('compare.open')} tabIndex={-1}>
      <header className="compare-bar">
        <span className="compare-count mono">{t('compare.photos', { count: indices.length })}</span>
        <span className="spacer" />
        <div className="compare-layout" role="group" aria-label={t('compare.layout')}>
          {([2, 4] as const).map((n) => (
            <button
              key={n}
              type="button"
              className={'chip' + (panes === n ? ' on' : '')}
              aria-pressed={panes === n}
              disabled={indices.length < n}
              onClick={() => choosePanes(n)}
            >
              {n}
            </button>
          ))}
        </div>
        <button
          type="button"
          className="chip"
          aria-label={t('compare.out')}
          title={t('compare.out')}
          onClick={zoomOut}
        >
          −
        </button>
        <span className="compare-zoom mono">{format_percent(Math.round(view.zoom * 100), language)}</span>
        <button
          type="button"
          className="chip"
          aria-label={t('compare.in')}
          title={t('compare.in')}
          onClick={zoomIn}
        >
          +
        </button>
        <button type="button" className="chip" onClick={() => setView(FITTED)}>
          {t('compare.fit')}
        </button>
        <button type="button" className="chip" onClick={onClose}>
          {t('actions.close')}
        </button>
      </header>
      <div
        ref={grid}
        className={'compare-grid cols-' + panes}
        {...drag}
      >
        {cells.map((i, at) => {
          const p = photos[i];
          const src = assetUrl(details.get(p.path) ?? reviewed_image(p));
          const classes = ['pane', at === focused ? 'focused' : '', i === kept ? 'keep' : ''].filter(Boolean).join(' ');
          return (
            <button
              key={`${shownPage}-${at}`}
              type="button"
              ref={(el) => {
                paneElements.current[at] = el;
              }}
              className={classes}
              onFocus={() => setFocused(at)}
              onClick={() => setFocused(at)}
              onDoubleClick={() => onKeep?.(i)}
            >
              <span className="pane-stage">
                {!(p.missing && p.thumb === null) && (
                  <img
                    src={src}
                    alt={p.name}
                    draggable={false}
                    decoding="async"
                    style={{ transform, visibility: failed.get(p.path) === src ? 'hidden' : undefined }}
                    onError={() => setFailed((old) => new Map(old).set(p.path, src))}
                  />
                )}
              </span>
              {p.missing && <span className="pane-warn">{t('project.notHere')}</span>}
              {p.changed && (
                <span className="pane-warn" title={t('photo.changedHint')}>
                  {t(changed_key(p.changed))}
                </span>
              )}
              {!p.missing && failed.has(p.path) && <span className="pane-warn">{t('compare.unavailable')}</span>}
              {i === kept && <span className="pane-badge">{t('group.kept')}</span>}
              <span className="pane-foot">
                <span className="mono">{p.name}</span>
                <span className="mono pane-size">{format_bytes(p.size, language)}</span>
              </span>
            </button>
          );
        })}
      </div>
      <footer className="compare-foot">
        {pageCount > 1 && (
          <div className="compare-pages">
            <button
              type="button"
              className="chip"
              aria-label={t('viewer.previous')}
              disabled={shownPage === 0}
              onClick={() => turn(shownPage - 1)}>
              ‹
            </button>
            <span className="mono">
              {format_count(shownPage + 1, language)} / {format_count(pageCount, language)}
            </span>
            <button
              type="button"
              className="chip"
              aria-label={t('viewer.next')}
              disabled={shownPage >= pageCount - 1}
              onClick={() => turn(shownPage + 1)}>
              ›
            </button>
          </div>
        )}
        <span className="spacer" />
        <span className="compare-hint">{onKeep ? t('compare.hint') : t('compare.hintPlain')}</span>
        {onKeep && (
          <button type="button" className="btn-primary" onClick={keepFocused}>
            {t('compare.keep')}
          </button>
        )}
      </footer>
    </div>
  );
}
