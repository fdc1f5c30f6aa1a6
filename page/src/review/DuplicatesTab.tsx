// The Duplicates tab: the similarity slider and the date order above one card per group, each
// with its members, the kept one marked, why it was suggested, Compare and the trash button.
// The tab holds no state: the App owns the date order, the keep choices and the cursor, and acts on
// the callbacks.
import { memo, useMemo } from 'react';

import type { Photo, PhotoGroup, ScanResult } from '../commands';
import { format_bytes, format_date, format_percent } from '../common/format';
import { useTranslate, type translate as Translate } from '../common/i18n';
import { SortIcon } from '../common/icons';
import { useListWindow } from '../common/list_window';
import { PhotoCell } from '../common/PhotoCell';
import { FolderName, short_folder } from '../common/FolderName';
import { is_shared, shared_names } from '../common/folders';
import { SIMILARITY_MAX, SIMILARITY_MIN } from '../common/tuning';
import { group_hint, group_keys, shown_order, threshold_percent, type DateOrder } from './duplicates';
import { ExpandControl } from './ExpandControl';
import { useGroupEstimate } from './group_window';

export interface DuplicatesTabProps {
  view: ScanResult;
  // Per group index, the position within its `indices` of the photo to keep.
  kept: readonly number[];
  // Per group index, how many of its members its trash button moves.
  trashable: readonly number[];
  simThreshold: number;
  cursor: { group: number; pos: number } | null;
  // Oldest or newest group first; the App starts every visit of the tab with the oldest.
  order: DateOrder;
  onOrder: (order: DateOrder) => void;
  onKeep: (group: number, pos: number) => void;
  onSimThreshold: (value: number) => void;
  onTrashGroup: (group: number) => void;
  onCompare: (group: number) => void;
  onExpand: (group: number, pos: number) => void;
}

export function DuplicatesTab({
  view,
  kept,
  trashable,
  simThreshold,
  cursor,
  order,
  onOrder,
  onKeep,
  onSimThreshold,
  onTrashGroup,
  onCompare,
  onExpand,
}: DuplicatesTabProps) {
  const { translate, language } = useTranslate();
  const { groups, photos } = view;
  const shown = useMemo(() => shown_order(groups, photos, order), [groups, photos, order]);
  const actions = useMemo(
    () => ({ onKeep, onTrashGroup, onCompare, onExpand }),
    [onKeep, onTrashGroup, onCompare, onExpand],
  );
  const keys = useMemo(() => group_keys(shown, groups, photos), [shown, groups, photos]);
  const members = useMemo(() => shown.map((g) => groups[g].indices.length), [shown, groups]);
  const cursorAt = useMemo(() => (cursor === null ? null : shown.indexOf(cursor.group)), [cursor, shown]);
  const { estimate, learn } = useGroupEstimate(members);
  const keep = cursorAt !== null && cursorAt >= 0 ? cursorAt : null;
  const { items, list, observe } = useListWindow<HTMLDivElement>({ keys, estimate, keep, learn });

  return (
    <>
      <div className="toolbar">
        <label className="toolbar-label" htmlFor="sim-slider">
          {translate('dup.threshold')}
        </label>
        <input
          type="range"
          id="sim-slider"
          min={SIMILARITY_MIN}
          max={SIMILARITY_MAX}
          step={1}
          value={simThreshold}
          onChange={(e) => onSimThreshold(Number(e.target.value))}
        />
        <span className="toolbar-value mono">
          {translate('dup.about', { p: format_percent(threshold_percent(simThreshold), language) })}
        </span>
        <span className="spacer" />
        <button
          type="button"
          className={order === 'desc' ? 'btn-ghost btn-sort desc' : 'btn-ghost btn-sort'}
          title={translate('days.sortLabel')}
          onClick={() => onOrder(order === 'asc' ? 'desc' : 'asc')}
        >
          <SortIcon />
          {translate(order === 'asc' ? 'days.sortAsc' : 'days.sortDesc')}
        </button>
      </div>
      {groups.length === 0 ? (
        <div className="empty">
          <h2>{translate('results.noneTitle')}</h2>
          <p>{translate('results.noneBody', { count: view.total_files })}</p>
        </div>
      ) : (
        <div ref={list}>
          {items.map((item) => {
            if (item.kind === 'gap') return <div key={`gap-${item.from}`} style={{ height: item.height }} aria-hidden="true" />;
            const g = shown[item.at];
            return (
              <GroupCard
                key={keys[item.at]}
                index={g}
                place={item.at + 1}
                total={groups.length}
                group={groups[g]}
                photos={photos}
                keptPos={kept[g]}
                trashable={trashable[g] ?? 0}
                cursorPos={cursor !== null && cursor.group === g ? cursor.pos : null}
                translate={translate}
                language={language}
                actions={actions}
                observe={observe}
              />
            );
          })}
        </div>
      )}
    </>
  );
}

interface Actions {
  onKeep: (group: number, pos: number) => void;
  onTrashGroup: (group: number) => void;
  onCompare: (group: number) => void;
  onExpand: (group: number, pos: number) => void;
}

interface GroupCardProps {
  index: number;
  place: number;
  total: number;
  group: PhotoGroup;
  photos: readonly Photo[];
  keptPos: number;
  trashable: number;
  cursorPos: number | null;
  translate: typeof Translate;
  language: string;
  actions: Actions;
  // Watches the card's height, given its place in the list from 0.
  observe: (el: HTMLElement | null, at: number) => (() => void) | undefined;
}

// A regroup sends new group objects even when a group did not change; its card is drawn again
// only when something it shows did.
function sameCard(a: GroupCardProps, b: GroupCardProps): boolean {
  const ga = a.group;
  const gb = b.group;
  const sameGroup =
    ga === gb ||
    (ga.kind === gb.kind &&
      ga.similarity === gb.similarity &&
      ga.reason === gb.reason &&
      ga.suggested === gb.suggested &&
      ga.indices.length === gb.indices.length &&
      ga.indices.every((v, i) => v === gb.indices[i]));
  return (
    sameGroup &&
    a.index === b.index &&
    a.place === b.place &&
    a.total === b.total &&
    a.photos === b.photos &&
    a.keptPos === b.keptPos &&
    a.trashable === b.trashable &&
    a.cursorPos === b.cursorPos &&
    a.translate === b.translate &&
    a.language === b.language &&
    a.actions === b.actions &&
    a.observe === b.observe
  );
}

const GroupCard = memo(function GroupCard({
  index,
  place,
  total,
  group,
  photos,
  keptPos,
  trashable,
  cursorPos,
  translate,
  language,
  actions,
  observe,
}: GroupCardProps) {
  const kind =
    group.kind === 'pair'
      ? translate('group.pair')
      : group.kind === 'exact'
        ? translate('group.exact')
        : translate('group.similar', { p: format_percent(group.similarity, language) });
  const shared = shared_names(group.indices.map((i) => photos[i]));
  const suggestion = photos[group.indices[group.suggested]];
  const hint = group_hint(group.reason, keptPos, group.suggested, suggestion !== undefined && !suggestion.missing);
  // The suggested photo by its name, and its folder where another member shares the name.
  const suggested =
    suggestion === undefined
      ? ''
      : is_shared(shared, suggestion.name)
        ? translate('group.nameIn', { name: suggestion.name, folder: short_folder(suggestion.path) })
        : suggestion.name;
  return (
    <section className="group-card" data-group={index} ref={(el) => observe(el, place - 1)}>
      <h3 className="group-label">
        {translate('group.title', { n: place, total })}
        {' · '}
        {kind}
      </h3>
      <div className="group-grid">
        {group.indices.map((photoIndex, pos) => (
          <PhotoCard
            key={photos[photoIndex].path}
            photo={photos[photoIndex]}
            group={index}
            pos={pos}
            isKept={pos === keptPos}
            isCursor={pos === cursorPos}
            showFolder={is_shared(shared, photos[photoIndex].name)}
            translate={translate}
            language={language}
            actions={actions}
          />
        ))}
      </div>
      <div className="group-foot">
        <p className="group-hint">
          {translate(hint.key, { why: hint.why === null ? '' : translate(hint.why), name: suggested })}
        </p>
        <button type="button" className="btn-ghost" onClick={() => actions.onCompare(index)}>
          {translate('compare.open')}
        </button>
        <button type="button" className="btn-danger" disabled={trashable === 0} onClick={() => actions.onTrashGroup(index)}>
          {translate('group.trash', { count: trashable })}
        </button>
      </div>
    </section>
  );
}, sameCard);

interface PhotoCardProps {
  photo: Photo;
  group: number;
  pos: number;
  isKept: boolean;
  isCursor: boolean;
  // Another member carries the same name: the card says its folder.
  showFolder: boolean;
  translate: typeof Translate;
  language: string;
  actions: Actions;
}

const PhotoCard = memo(function PhotoCard({
  photo,
  group,
  pos,
  isKept,
  isCursor,
  showFolder,
  translate,
  language,
  actions,
}: PhotoCardProps) {
  const className = 'photo-card' + (isKept ? ' keep' : '') + (isCursor ? ' cursor' : '');
  const size = photo.kind ?? (photo.width > 0 ? `${photo.width} × ${photo.height}` : '');
  return (
    <PhotoCell
      photo={photo}
      className={className}
      box="thumb"
      cursor={isCursor}
      onClick={() => actions.onKeep(group, pos)}
      marks={
        <>
          {isKept && <span className="badge">{translate('group.kept')}</span>}
          <ExpandControl label={translate('viewer.open')} onExpand={() => actions.onExpand(group, pos)} />
        </>
      }
    >
      <span className="meta mono">
        <span className="name" title={photo.path}>
          {photo.name}
        </span>
        {size && <span>{size}</span>}
      </span>
      <span className="meta mono">
        <span>{format_date(photo.taken, language)}</span>
        <span>{format_bytes(photo.size, language)}</span>
      </span>
      {showFolder && (
        <span className="meta mono">
          <FolderName path={photo.path} className="folder" />
        </span>
      )}
    </PhotoCell>
  );
});
