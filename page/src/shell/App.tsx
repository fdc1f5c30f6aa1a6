// The root of the page and the only holder of application state. The state lives in four hooks,
// one per flow (scan and review, trash and projects, the theme and dialogs, keyboard and drop);
// this component composes them, draws the header, the current screen and the overlays, and turns
// the children's callbacks into state changes and commands.
import { useCallback, useLayoutEffect, useMemo, useRef } from 'react';

import type { Photo } from '../commands';
import type { ColourKey } from '../gallery/colours';
import { DayGrid } from '../gallery/DayGrid';
import { Gallery } from '../gallery/Gallery';
import { CompareView } from '../review/CompareView';
import { has_bad_shot } from '../review/badshot';
import { kept_paths } from '../review/overview_figures';
import { BadShotTab } from '../review/BadShotTab';
import { DuplicatesTab } from '../review/DuplicatesTab';
import { OverviewTab } from '../review/OverviewTab';
import { PhotoViewer } from '../review/PhotoViewer';
import { EmptyTrashConfirm } from '../trash/EmptyTrashConfirm';
import { TrashConfirm } from '../trash/TrashConfirm';
import { TrashScreen } from '../trash/TrashScreen';
import { UndoToast } from '../trash/UndoToast';
import { ExportDialog } from '../dialogs/ExportDialog';
import { GuideDialog } from '../dialogs/GuideDialog';
import { OpenProjectDialog } from '../dialogs/OpenProjectDialog';
import { ReviewPrompt } from '../dialogs/ReviewPrompt';
import { SendDialog } from '../dialogs/SendDialog';
import { SettingsDialog } from '../dialogs/SettingsDialog';
import { format_bytes } from './format';
import { Header } from './Header';
import { HomeScreen, folder_name } from './HomeScreen';
import { useTranslate } from './i18n';
import { FoldersTab, ResultsScreen } from './ResultsScreen';
import { ScanningScreen } from './ScanningScreen';
import { useDialogs } from './useDialogs';
import { useKeyboardAndDrop } from './useKeyboardAndDrop';
import { useReviewFlows, type ReviewLinks } from './useReviewFlows';
import { useTrashFlows } from './useTrashFlows';

export function App() {
  const { translate, language } = useTranslate();

  // The scan flow refreshes the trash list and hides the toast, which the trash flows own.
  const links = useRef<ReviewLinks>({ refreshTrash: async () => {}, hideToast: () => {} });
  const toTrash = useMemo<ReviewLinks>(
    () => ({ refreshTrash: () => links.current.refreshTrash(), hideToast: () => links.current.hideToast() }),
    [],
  );
  const review = useReviewFlows(toTrash);
  const trash = useTrashFlows(review);
  links.current = { refreshTrash: trash.refresh_trash, hideToast: trash.hide_toast };
  const dialogs = useDialogs();
  const input = useKeyboardAndDrop(review, trash);

  const { view, screen, kept } = review;
  const latest = useRef({ view, kept });
  useLayoutEffect(() => {
    latest.current = { view, kept };
  });

  const trashPhotos = trash.trashBatches.reduce((n, b) => n + b.photos.length, 0);
  const trashBytes = trash.trashBatches.reduce((n, b) => n + b.bytes, 0);
  const badShots = useMemo(() => view?.photos.filter((p) => has_bad_shot(p.bad_shot)).length ?? 0, [view]);

  // Callbacks handed to the tabs are made once, so that unchanged group cards are not redrawn.
  const expandGroup = useCallback(
    (group: number, at: number) => {
      const g = latest.current.view?.groups[group];
      if (g) review.setViewer({ indices: g.indices, at, group });
    },
    [review.setViewer],
  );
  const toggleBadShot = useCallback(
    (index: number) =>
      review.setBadShotSelection((sel) => (sel.includes(index) ? sel.filter((i) => i !== index) : [...sel, index])),
    [review.setBadShotSelection],
  );
  const openColour = useCallback(
    (key: ColourKey, photos: Photo[]) =>
      review.setDayGrid({ title: translate(`colours.${key}`), photos, colourSorted: true }),
    [review.setDayGrid, translate],
  );
  // The day grid stays open beneath the viewer and the compare view it opened. Escape reaches
  // every layer's window listener; only the top one closes, so the grid waits until it is on top.
  const closeDayGrid = () => {
    if (review.dayGridViewer === null && review.dayGridCompare === null) review.setDayGrid(null);
  };
  const onTrashLink = () => {
    trash.refresh_trash().catch(() => {});
    review.setScreen(screen === 'trash' ? 'results' : 'trash');
  };

  const compareGroup = review.compareGroup !== null && view ? view.groups[review.compareGroup] : undefined;
  const viewer = review.viewer;
  const exportName = review.lastFolders?.length === 1 ? folder_name(review.lastFolders[0]) : '';

  return (
    <div className={input.dropping ? 'app dropping' : 'app'}>
      <Header
        screen={screen}
        trashCount={trashPhotos}
        canSend={(view?.photos.length ?? 0) > 0}
        onTrashLink={onTrashLink}
        onSend={() => trash.setSendDialog(true)}
        onSettings={() => dialogs.setSettingsDialog(true)}
      />

      {screen === 'home' && (
        <HomeScreen
          dropping={input.dropping}
          lastFolders={review.lastFolders}
          error={review.error}
          onChoose={review.choose_folders}
          onScanAgain={review.scan_again}
          onOpenProject={trash.open_project_from_home}
        />
      )}
      {screen === 'scanning' && <ScanningScreen progress={review.progress} onStop={review.stop_scan} />}
      {screen === 'results' && view && (
        <ResultsScreen
          view={view}
          tab={review.tab}
          counts={{ days: review.days.length, groups: view.groups.length, badShots }}
          skipped={review.skipped}
          skippedBytes={review.skippedBytes}
          downloadProgress={review.downloadProgress}
          stalled={review.stalled}
          error={review.error}
          selectedDays={review.selectedDays.length}
          onTab={review.setTab}
          onBack={() => review.setScreen('home')}
          onDownload={review.download}
          onClearDays={review.clear_days}
        >
          {review.tab === 'days' && (
            <Gallery
              days={review.days}
              photosDays={review.picturesDays}
              canIncludePhotos={review.picturesFolder !== null}
              photosIncluded={review.picturesIncluded}
              photosLoading={review.picturesLoading}
              photosPhase={review.picturesPhase}
              photosError={review.picturesError}
              photos={view.photos}
              selected={review.selectedDays}
              onIncludePhotos={review.include_pictures}
              onOpenDay={review.open_day}
              onOpenColour={openColour}
              onToggle={review.toggle_day}
              onClear={review.clear_days}
            />
          )}
          {review.tab === 'duplicates' && (
            <DuplicatesTab
              view={view}
              kept={kept}
              simThreshold={review.simThreshold}
              cursor={input.cursor}
              onKeep={review.keep}
              onSimThreshold={review.setSimThreshold}
              onTrashGroup={trash.request_group_trash}
              onCompare={review.setCompareGroup}
              onExpand={expandGroup}
            />
          )}
          {review.tab === 'badshot' && (
            <BadShotTab
              view={view}
              selected={review.badShotSelection}
              onToggle={toggleBadShot}
              onSelectAll={review.setBadShotSelection}
              onClear={() => review.setBadShotSelection([])}
              onTrashSelected={trash.request_selected_trash}
              onExpand={(indices, at) => review.setViewer({ indices, at, group: null })}
            />
          )}
          {review.tab === 'addFolders' && (
            <FoldersTab folders={review.lastFolders} onRemove={review.remove_folder} onAdd={review.add_folders} />
          )}
          {review.tab === 'stats' && <OverviewTab view={view} blurThreshold={review.blurThreshold} />}
        </ResultsScreen>
      )}
      {screen === 'trash' && (
        <TrashScreen
          batches={trash.trashBatches}
          onRestore={trash.restore_batch}
          onEmpty={() => trash.setEmptyTrashConfirm(true)}
          onBack={() => review.setScreen(view ? 'results' : 'home')}
        />
      )}

      {dialogs.settingsDialog && (
        <SettingsDialog
          theme={dialogs.theme}
          onTheme={dialogs.setTheme}
          onGuide={dialogs.open_guide}
          scanLoaded={screen === 'results'}
          onCleared={() => {
            dialogs.setSettingsDialog(false);
            review.setScreen('home');
          }}
          onClose={() => dialogs.setSettingsDialog(false)}
        />
      )}
      {dialogs.guide && <GuideDialog onClose={dialogs.close_guide} />}
      {trash.reviewPrompt && <ReviewPrompt onClose={() => trash.setReviewPrompt(false)} />}
      {compareGroup && review.compareGroup !== null && view && (
        <CompareView
          photos={view.photos}
          indices={compareGroup.indices}
          kept={compareGroup.indices[kept[review.compareGroup]]}
          onKeep={(photoIndex) => {
            const pos = compareGroup.indices.indexOf(photoIndex);
            if (pos >= 0) review.keep(review.compareGroup!, pos);
          }}
          onClose={() => review.setCompareGroup(null)}
        />
      )}
      {viewer && view && (
        <PhotoViewer
          photos={viewer.indices.map((i) => view.photos[i])}
          index={viewer.at}
          isKept={viewer.group !== null && kept[viewer.group] === viewer.at}
          onIndex={(at) => review.setViewer((v) => (v ? { ...v, at } : v))}
          onClose={() => review.setViewer(null)}
          onKeep={viewer.group !== null ? (at) => review.keep(viewer.group!, at) : undefined}
        />
      )}
      {review.dayGrid && (
        <DayGrid
          title={review.dayGrid.title}
          photos={review.dayGrid.photos}
          colourSorted={review.dayGrid.colourSorted}
          onSelect={(at, photos) => review.setDayGridViewer({ photos, at })}
          onCompare={review.setDayGridCompare}
          onClose={closeDayGrid}
        />
      )}
      {review.dayGridCompare && (
        <CompareView
          photos={review.dayGridCompare}
          indices={review.dayGridCompare.map((_, i) => i)}
          onClose={() => review.setDayGridCompare(null)}
        />
      )}
      {review.dayGridViewer && (
        <PhotoViewer
          photos={review.dayGridViewer.photos}
          index={review.dayGridViewer.at}
          isKept={false}
          onIndex={(at) => review.setDayGridViewer((v) => (v ? { ...v, at } : v))}
          onClose={() => review.setDayGridViewer(null)}
        />
      )}
      {trash.trashRequest && (
        <TrashConfirm
          photos={trash.trashRequest}
          onCancel={() => trash.setTrashRequest(null)}
          onConfirm={trash.move_to_trash}
        />
      )}
      {trash.emptyTrashConfirm && (
        <EmptyTrashConfirm
          count={trashPhotos}
          size={format_bytes(trashBytes, language)}
          onCancel={() => trash.setEmptyTrashConfirm(false)}
          onConfirm={trash.empty_trash}
        />
      )}
      {trash.sendDialog && view && (
        <SendDialog
          keptCount={kept_paths(view, review.blurThreshold).length}
          onEditor={trash.hand_off_to_editor}
          onExport={() => {
            trash.setSendDialog(false);
            trash.setExportDialog(true);
          }}
          onClose={() => trash.setSendDialog(false)}
        />
      )}
      {trash.exportDialog && (
        <ExportDialog
          threshold={review.simThreshold}
          suggestedName={exportName || 'pelvor-project'}
          onClose={() => trash.setExportDialog(false)}
        />
      )}
      {trash.projectToOpen !== null && (
        <OpenProjectDialog
          path={trash.projectToOpen}
          onClose={() => trash.setProjectToOpen(null)}
          onImported={trash.after_import}
        />
      )}
      {trash.toast && (
        <UndoToast count={trash.toast.count} onUndo={trash.toast.batch_id ? trash.undo_from_toast : undefined} />
      )}
    </div>
  );
}
