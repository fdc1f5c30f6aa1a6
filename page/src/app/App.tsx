// The root of the page and the only holder of application state: one state changed through one
// reducer (flows.ts), drawn as the header, the current screen and the layers over it.
import { useEffect, useMemo, useRef } from 'react';
import { flushSync } from 'react-dom';

import { useTheme } from '../common/theme';
import { useWindowKeys } from '../common/window_keys';
import { has_bad_shot } from '../review/badshot';
import { TrashScreen } from '../trash/TrashScreen';
import { UndoToast } from '../trash/UndoToast';
import { DropNotice } from './DropNotice';
import { useFlows } from './flows';
import { Header } from './Header';
import { HomeScreen } from './HomeScreen';
import { useDrop, useDuplicateKeys } from './input';
import { kept_positions } from './keep_choices';
import { useFocusKeeper } from './layer_focus';
import { Overlays } from './Overlays';
import { open_project_from_home } from './project_flow';
import { ResultsScreen } from './ResultsScreen';
import { ResultsTabs } from './ResultsTabs';
import { ReloadNotice } from './ReloadNotice';
import { StorageNotice } from './StorageNotice';
import { clear_days } from './day_flow';
import { stop_scan } from './job_flow';
import { show_held } from './return_flow';
import { choose_folders, download, scan_again } from './scan_flow';
import { ScanningScreen } from './ScanningScreen';
import { changed_since } from './review_state';
import { cover_toast, hide_toast, hold_toast, restore_batch, undo_from_toast } from './trash_flow';
import { refresh_trash } from './view_flow';

export function App() {
  const [state, flow] = useFlows();
  const [theme, setTheme] = useTheme();
  const { view, screen, choices } = state;
  const dispatch = flow.dispatch;

  const kept = useMemo(() => kept_positions(view, choices), [view, choices]);
  const badShots = useMemo(() => view?.photos.filter((p) => has_bad_shot(p.bad_shot)).length ?? 0, [view]);
  const trashCount = state.trashBatches.reduce((n, b) => n + b.photos.length, 0);
  useDuplicateKeys(flow, state);
  const covered = state.overlays.length > 0;
  useEffect(() => cover_toast(flow, covered), [flow, covered]);
  useDrop(flow);
  const root = useRef<HTMLDivElement>(null);
  useFocusKeeper(root);
  // Ctrl+Z (or Cmd+Z) undoes the last move while its toast offers Undo, wherever the focus is on
  // the page, but not in a field that has its own undo.
  const canUndo = Boolean(state.toast?.batch_id) && state.overlays.length === 0;
  useWindowKeys(canUndo, (e) => {
    if (e.key.toLowerCase() !== 'z' || !(e.ctrlKey || e.metaKey) || e.shiftKey || e.altKey || e.defaultPrevented) return;
    const el = document.activeElement;
    if (el?.tagName === 'TEXTAREA' || (el?.tagName === 'INPUT' && (el as HTMLInputElement).type !== 'range')) return;
    e.preventDefault();
    undo_from_toast(flow);
  });

  const onTrashLink = () => {
    refresh_trash(flow).catch(() => {});
    dispatch({ type: 'screen', screen: screen === 'trash' ? 'results' : 'trash' });
  };

  return (
    <div ref={root} className={state.dropping ? 'app dropping' : 'app'}>
      {/* The page beneath the layers: while any layer is open, no focus, click or key reaches it. */}
      <div className="app-page" inert={state.overlays.length > 0}>
        <Header
          screen={screen}
          trashCount={trashCount}
          canSend={(view?.photos.length ?? 0) > 0}
          onTrashLink={onTrashLink}
          onSend={() => dispatch({ type: 'open', overlay: { kind: 'send' } })}
          onSettings={() => dispatch({ type: 'open', overlay: { kind: 'settings' } })}
        />
        {state.reloaded && (
          <ReloadNotice
            reloaded={state.reloaded}
            onShow={() => show_held(flow)}
            onClose={() => dispatch({ type: 'reloaded', reloaded: null })}
          />
        )}
        {state.storageNotice && <StorageNotice onClose={() => dispatch({ type: 'storageNotice', shown: false })} />}
        {state.droppedFiles > 0 && (
          <DropNotice count={state.droppedFiles} onClose={() => dispatch({ type: 'droppedFiles', count: 0 })} />
        )}
        {screen === 'home' && (
          <HomeScreen
            dropping={state.dropping}
            lastFolders={state.lastFolders}
            error={state.error}
            onChoose={() => void choose_folders(flow)}
            onScanAgain={() => void scan_again(flow)}
            onOpenProject={() => void open_project_from_home(flow)}
          />
        )}
        {screen === 'scanning' && (
          <ScanningScreen progress={state.progress} job={state.job} refused={state.refused} onStop={() => stop_scan(flow)} />
        )}
        {screen === 'results' && view && (
          <ResultsScreen
            view={view}
            tab={state.tab}
            counts={{ days: state.days.length, groups: view.groups.length, badShots }}
            skipped={state.cloud.skipped}
            skippedBytes={state.cloud.skippedBytes}
            downloadProgress={state.cloud.download}
            stalled={state.cloud.stalled}
            unanalysed={state.unanalysed}
            error={state.error}
            selectedDays={state.selectedDays.length}
            onTab={(tab) => dispatch({ type: 'tab', tab })}
            onBack={() => {
              // The home screen's first question takes the focus: the button pressed has gone.
              flushSync(() => dispatch({ type: 'screen', screen: 'home' }));
              document.querySelector<HTMLElement>('main.home .dropzone .btn-primary')?.focus();
            }}
            onDownload={() => void download(flow)}
            onClearDays={() => void clear_days(flow)}
          >
            <ResultsTabs state={state} view={view} flow={flow} kept={kept} />
          </ResultsScreen>
        )}
        {screen === 'trash' && (
          <TrashScreen
            batches={state.trashBatches}
            onRestore={(batchId) => restore_batch(flow, batchId)}
            onEmpty={() => dispatch({ type: 'open', overlay: { kind: 'emptyTrash' } })}
            onBack={() => dispatch({ type: 'screen', screen: view ? 'results' : 'home' })}
          />
        )}
        {state.toast && (
          <UndoToast
            key={state.toast.serial}
            count={state.toast.count}
            onUndo={state.toast.batch_id ? () => undo_from_toast(flow) : undefined}
            stayed={state.toast.stayed}
            changedSince={changed_since(state)}
            failure={state.toast.failure}
            notBack={state.toast.notBack}
            keptAside={state.toast.keptAside}
            datesNotKept={state.toast.datesNotKept}
            datesNotKeptOn={state.toast.datesNotKeptOn}
            emptyFailed={state.toast.emptyFailed}
            emptied={state.toast.emptied}
            busy={state.toast.busy}
            onClose={() => hide_toast(flow)}
            onHold={(held) => hold_toast(flow, 'focused', held)}
          />
        )}
      </div>
      <Overlays state={state} flow={flow} kept={kept} theme={theme} onTheme={setTheme} />
    </div>
  );
}
