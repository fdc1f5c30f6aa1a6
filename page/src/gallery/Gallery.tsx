import { memo, useMemo, useRef, useState } from 'react';

import type { DayEntry, Photo } from '../commands';
import { assetUrl } from '../host';
import { format_bytes, format_day_title } from '../common/format';
import { translate, useTranslate } from '../common/i18n';
import { edge_gaps, useListWindow } from '../common/list_window';
import { releaseImage } from '../common/release_image';
import { build_colour_cards, type ColourCard, type ColourKey } from './colours';
import { type DayCard, type DayOrder, merge_day_cards } from './day_cards';
import { ArrowIcon, PictureIcon, SpinnerIcon, TickIcon, WheelIcon } from './icons';

export interface GalleryProps {
  days: DayEntry[];
  photosDays?: DayEntry[];
  canIncludePhotos?: boolean;
  photosIncluded?: boolean;
  photosLoading?: boolean;
  photosPhase?: 'reading' | 'merging' | null;
  photosError?: boolean;
  photos?: Photo[];
  // The selected day keys, in the order they were selected.
  selected: readonly string[];
  onIncludePhotos: () => void;
  onOpenDay: (key: string) => void;
  onOpenColour?: (key: ColourKey, photos: Photo[]) => void;
  onToggle: (key: string) => void;
  onClear: () => void;
  // The date order and whether the colour cards show, when the App holds them (a reload brings
  // them back); else the Gallery's own.
  order?: DayOrder;
  onOrder?: (order: DayOrder) => void;
  colour?: boolean;
  onColour?: (colour: boolean) => void;
}

const no_days: DayEntry[] = [];
const no_photos: Photo[] = [];

// The colour cards of a photo list, built on first need and kept until the list changes: a
// library of many photos pays for them only when the colour view is shown.
function useColourCards(photos: Photo[], wanted: boolean): ColourCard<Photo>[] {
  const held = useRef<{ photos: Photo[]; cards: ColourCard<Photo>[] } | null>(null);
  if (!wanted) return [];
  if (held.current?.photos !== photos) held.current = { photos, cards: build_colour_cards(photos) };
  return held.current.cards;
}

export function Gallery({
  days,
  photosDays = no_days,
  canIncludePhotos = false,
  photosIncluded = false,
  photosLoading = false,
  photosPhase = null,
  photosError = false,
  photos = no_photos,
  selected,
  onIncludePhotos,
  onOpenDay,
  onOpenColour,
  onToggle,
  onClear,
  ...held
}: GalleryProps) {
  const { translate: t, language: lang } = useTranslate();
  const [ownOrder, setOwnOrder] = useState<DayOrder>('asc');
  const [ownColour, setOwnColour] = useState(false);
  const order = held.order ?? ownOrder;
  const view = (held.colour ?? ownColour) ? 'colour' : 'day';
  const setOrder = (o: DayOrder) => {
    setOwnOrder(o);
    held.onOrder?.(o);
  };
  const setView = (v: 'day' | 'colour') => {
    setOwnColour(v === 'colour');
    held.onColour?.(v === 'colour');
  };

  // Every photo lands in some bin, so there are colour cards exactly when there are photos.
  const colourAvailable = onOpenColour !== undefined && photos.length > 0;
  const showColour = colourAvailable && view === 'colour';
  const dayCards = useMemo(() => merge_day_cards(days, photosDays, order), [days, photosDays, order]);
  const chosen = useMemo(() => new Set(selected), [selected]);
  const colourCards = useColourCards(photos, showColour);
  const keys = useMemo(() => (showColour ? [] : dayCards.map((c) => c.key)), [showColour, dayCards]);
  const { items, list, observe } = useListWindow<HTMLUListElement>({ keys });
  const gaps = edge_gaps(items);

  return (
    <div className="days">
      <div className="days-bar">
        <span className="days-hint">
          {selected.length > 0 ? t('days.selected', { count: selected.length }) : t('days.hint')}
        </span>
        {selected.length > 0 && (
          <button type="button" className="btn-ghost" onClick={onClear}>
            {t('days.clear')}
          </button>
        )}
        <span className="days-actions">
          {colourAvailable && (
            <button
              type="button"
              className={'btn-ghost btn-sort btn-tint' + (showColour ? ' on' : '')}
              aria-pressed={showColour}
              title={t('days.groupHint')}
              onClick={() => setView(showColour ? 'day' : 'colour')}
            >
              <WheelIcon />
              {showColour ? t('days.groupByDay') : t('days.groupByColour')}
            </button>
          )}
          {!showColour && (
            <button
              type="button"
              className={'btn-ghost btn-sort' + (order === 'desc' ? ' desc' : '')}
              title={t('days.sortLabel')}
              onClick={() => setOrder(order === 'asc' ? 'desc' : 'asc')}
            >
              <ArrowIcon />
              {order === 'asc' ? t('days.sortAsc') : t('days.sortDesc')}
            </button>
          )}
          {canIncludePhotos && !photosIncluded && (
            <button
              type="button"
              className={'btn-ghost btn-photos' + (photosLoading ? ' is-busy' : '')}
              disabled={photosLoading}
              aria-busy={photosLoading || undefined}
              onClick={onIncludePhotos}
            >
              {photosLoading ? <SpinnerIcon /> : <PictureIcon />}
              {photosLoading
                ? photosPhase === 'merging'
                  ? t('days.mergingPhotos')
                  : t('days.includingPhotos')
                : t('days.includePhotos')}
            </button>
          )}
        </span>
      </div>
      {photosError && <p className="error">{t('days.photosUnreadable')}</p>}
      <ul
        ref={list}
        className="day-list"
        style={gaps.before + gaps.after > 0 ? { paddingTop: gaps.before, paddingBottom: `calc(2rem + ${gaps.after}px)` } : undefined}
      >
        {showColour
          ? colourCards.map((card) => (
              <ColourCardItem key={card.key} card={card} lang={lang} onOpen={onOpenColour!} />
            ))
          : items.map((item) =>
              item.kind === 'gap' ? null : (
                <DayCardItem
                  key={dayCards[item.at].key}
                  at={item.at}
                  observe={observe}
                  card={dayCards[item.at]}
                  on={dayCards[item.at].source !== null && chosen.has(dayCards[item.at].key)}
                  lang={lang}
                  onOpen={onOpenDay}
                  onToggle={onToggle}
                />
              ),
            )}
      </ul>
    </div>
  );
}

function Covers({ paths }: { paths: string[] }) {
  return (
    <span className="day-covers">
      {paths.map((path, i) => (
        <img key={i} ref={releaseImage} src={assetUrl(path)} alt="" loading="lazy" decoding="async" />
      ))}
    </span>
  );
}

// Cards are drawn again only when their own data, selection or language change, so selecting
// one day among thousands redraws one card. They look their texts up directly: the language
// reaches them as a property, which spares thousands of cards a subscription of their own.
const DayCardItem = memo(function DayCardItem({
  card,
  at,
  observe,
  on,
  lang,
  onOpen,
  onToggle,
}: {
  card: DayCard<DayEntry>;
  // Its place in the list, for `observe`, which watches its height while the list is windowed.
  at: number;
  observe: (el: HTMLElement | null, at: number) => (() => void) | undefined;
  on: boolean;
  lang: string;
  onOpen: (key: string) => void;
  onToggle: (key: string) => void;
}) {
  const t = translate;
  const { key, source, photosCount } = card;
  let facts: string;
  if (source) {
    facts = `${t('days.photos', { count: source.count })} · ${format_bytes(source.bytes, lang)}`;
    if (photosCount > 0) facts += ` · ${t('days.alsoInPhotos', { count: photosCount })}`;
  } else {
    facts = t('days.onlyInPhotos', { count: photosCount });
  }
  return (
    <li className={'day' + (on ? ' on' : '') + (source ? '' : ' day-photos-only')} ref={(el) => observe(el, at)}>
      <button type="button" className="day-open" onClick={() => onOpen(key)}>
        <Covers paths={card.covers} />
        <span className="day-meta">
          <span className="day-label">{key === '' ? t('days.undated') : format_day_title(key, lang)}</span>
          <span className="day-facts mono">{facts}</span>
        </span>
      </button>
      {source && (
        <button
          type="button"
          className={'day-check' + (on ? ' on' : '')}
          aria-pressed={on}
          aria-label={t('days.select')}
          title={t('days.select')}
          onClick={() => onToggle(key)}
        >
          <TickIcon />
        </button>
      )}
    </li>
  );
});

const ColourCardItem = memo(function ColourCardItem({
  card,
  lang,
  onOpen,
}: {
  card: ColourCard<Photo>;
  lang: string;
  onOpen: (key: ColourKey, photos: Photo[]) => void;
}) {
  const t = translate;
  return (
    <li className="day day-colour">
      <button type="button" className="day-open" onClick={() => onOpen(card.key, card.photos)}>
        <Covers paths={card.covers} />
        <span className="day-meta">
          <span className="day-label">
            <span className="colour-dot" style={{ background: card.swatch }} aria-hidden="true" />
            {t(`colours.${card.key}`)}
          </span>
          <span className="day-facts mono">
            {`${t('days.photos', { count: card.photos.length })} · ${format_bytes(card.bytes, lang)}`}
          </span>
        </span>
      </button>
    </li>
  );
});
