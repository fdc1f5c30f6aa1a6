// The body of the results screen's current tab, with its callbacks turned into actions and flows.
// The callbacks are made once, so that unchanged group and day cards are not drawn again.
import { useMemo } from 'react';

import type { Photo, ScanResult } from '../commands';
import type { ColourKey } from '../gallery/colours';
import type { DayOrder } from '../gallery/day_cards';
import { Gallery } from '../gallery/Gallery';
import type { BadShotFilter } from '../review/badshot';
import { BadShotTab } from '../review/BadShotTab';
import type { DateOrder } from '../review/duplicates';
import { DuplicatesTab } from '../review/DuplicatesTab';
import { OverviewTab } from '../review/OverviewTab';
import { can_move, trashable_counts } from './keep_choices';
import type { ReviewState } from './review_state';
import { FoldersTab } from './ResultsScreen';
import { clear_days, include_pictures, open_colour, open_day, readable_photos, toggle_day } from './day_flow';
import { add_folders, remove_folder } from './scan_flow';
import type { Flow } from './store';
import { request_group_trash, request_selected_trash } from './trash_flow';
import { unreadable_paths } from './unreadable';

export interface ResultsTabsProps {
  state: ReviewState;
  view: ScanResult;
  flow: Flow;
  kept: readonly number[];
}

export function ResultsTabs({ state, view, flow, kept }: ResultsTabsProps) {
  const on = useMemo(() => {
    const dispatch = flow.dispatch;
    return {
      keep: (group: number, pos: number) => dispatch({ type: 'keep', group, pos }),
      threshold: (value: number) => dispatch({ type: 'threshold', value }),
      order: (dupOrder: DateOrder) => dispatch({ type: 'tabSetting', setting: { dupOrder } }),
      galleryOrder: (galleryOrder: DayOrder) => dispatch({ type: 'tabSetting', setting: { galleryOrder } }),
      galleryColour: (galleryColour: boolean) => dispatch({ type: 'tabSetting', setting: { galleryColour } }),
      badShotFilter: (badShotFilter: BadShotFilter) => dispatch({ type: 'tabSetting', setting: { badShotFilter } }),
      trashGroup: (group: number) => request_group_trash(flow, group),
      compare: (group: number) => dispatch({ type: 'open', overlay: { kind: 'compare', group } }),
      expandGroup: (group: number, at: number) => {
        const g = flow.get().view?.groups[group];
        if (g) dispatch({ type: 'open', overlay: { kind: 'viewer', indices: g.indices, at, group } });
      },
      expandBadShot: (indices: number[], at: number) =>
        dispatch({ type: 'open', overlay: { kind: 'viewer', indices, at, group: null } }),
      // A photo that is not on this computer, or whose file a move found changed, is never
      // selected: there is no file to move that is the photo reviewed.
      toggleBadShot: (index: number) => {
        const { badShots: selection, view } = flow.get();
        if (!can_move(view?.photos[index])) return;
        dispatch({
          type: 'badShots',
          selection: selection.includes(index) ? selection.filter((i) => i !== index) : [...selection, index],
        });
      },
      selectBadShots: (selection: number[]) => {
        const photos = flow.get().view?.photos;
        dispatch({ type: 'badShots', selection: selection.filter((i) => can_move(photos?.[i])) });
      },
      clearBadShots: () => dispatch({ type: 'badShots', selection: [] }),
      trashBadShots: () => request_selected_trash(flow),
      includePictures: () => void include_pictures(flow),
      openDay: (key: string) => void open_day(flow, key),
      openColour: (key: ColourKey, photos: Photo[]) => open_colour(flow, key, photos),
      toggleDay: (key: string) => void toggle_day(flow, key),
      clearDays: () => void clear_days(flow),
      addFolders: () => void add_folders(flow),
      removeFolder: (path: string) => void remove_folder(flow, path),
    };
  }, [flow]);

  const trashable = useMemo(() => trashable_counts(view, state.choices), [view, state.choices]);
  const galleryPhotos = useMemo(() => readable_photos(view.photos, state.unanalysed), [view, state.unanalysed]);
  const unreadable = useMemo(() => unreadable_paths(state.unanalysed), [state.unanalysed]);
  const { pictures } = state;
  switch (state.tab) {
    case 'days':
      return (
        <Gallery
          days={state.days}
          photosDays={pictures.days}
          canIncludePhotos={pictures.folder !== null}
          photosIncluded={pictures.included}
          photosLoading={pictures.loading}
          photosPhase={pictures.phase}
          photosError={pictures.error}
          photos={galleryPhotos}
          selected={state.selectedDays}
          onIncludePhotos={on.includePictures}
          onOpenDay={on.openDay}
          onOpenColour={on.openColour}
          onToggle={on.toggleDay}
          onClear={on.clearDays}
          order={state.galleryOrder}
          onOrder={on.galleryOrder}
          colour={state.galleryColour}
          onColour={on.galleryColour}
        />
      );
    case 'duplicates':
      return (
        <DuplicatesTab
          view={view}
          kept={kept}
          trashable={trashable}
          simThreshold={state.simThreshold}
          cursor={state.cursor}
          order={state.dupOrder}
          onOrder={on.order}
          onKeep={on.keep}
          onSimThreshold={on.threshold}
          onTrashGroup={on.trashGroup}
          onCompare={on.compare}
          onExpand={on.expandGroup}
        />
      );
    case 'badshot':
      return (
        <BadShotTab
          view={view}
          selected={state.badShots}
          onToggle={on.toggleBadShot}
          onSelectAll={on.selectBadShots}
          onClear={on.clearBadShots}
          onTrashSelected={on.trashBadShots}
          onExpand={on.expandBadShot}
          filter={state.badShotFilter}
          onFilter={on.badShotFilter}
        />
      );
    case 'addFolders':
      return <FoldersTab folders={state.lastFolders} onRemove={on.removeFolder} onAdd={on.addFolders} />;
    case 'stats':
      return <OverviewTab view={view} unreadable={unreadable} />;
  }
}
