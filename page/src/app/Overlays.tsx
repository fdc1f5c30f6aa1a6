// The layers over the page, drawn from the one stack in its order; the last is the top layer,
// which alone takes keys and the focus, while every layer beneath it is inert. Each entry's
// callbacks lead to the flows.
import { useMemo, type ReactNode } from 'react';

import { format_bytes } from '../common/format';
import { useTranslate } from '../common/i18n';
import { GUIDE_SEEN_KEY, write_item } from '../common/storage';
import type { Theme } from '../common/theme';
import { ExportDialog } from '../dialogs/ExportDialog';
import { GuideDialog } from '../dialogs/GuideDialog';
import { OpenProjectDialog } from '../dialogs/OpenProjectDialog';
import { ReviewPrompt } from '../dialogs/ReviewPrompt';
import { SendDialog } from '../dialogs/SendDialog';
import { SettingsDialog } from '../dialogs/SettingsDialog';
import { DayGrid } from '../gallery/DayGrid';
import { CompareView } from '../review/CompareView';
import { PhotoViewer } from '../review/PhotoViewer';
import { EmptyTrashConfirm } from '../trash/EmptyTrashConfirm';
import { TrashConfirm } from '../trash/TrashConfirm';
import { Layer } from './Layer';
import { last_copies } from './last_copies';
import { find_overlay, type Overlay } from './overlays';
import { useLayerFocus } from './layer_focus';
import { opening, show_opened_project, show_running_job } from './job_flow';
import { editor_paths, hand_off_to_editor, open_export } from './project_flow';
import type { ReviewState } from './review_state';
import type { Flow } from './store';
import { empty_trash, move_to_trash } from './trash_flow';

export interface OverlaysProps {
  state: ReviewState;
  flow: Flow;
  // The kept position of each group of the view.
  kept: readonly number[];
  theme: Theme;
  onTheme: (theme: Theme) => void;
}

export function Overlays({ state, flow, kept, theme, onTheme }: OverlaysProps) {
  const { language } = useTranslate();
  const { view, overlays } = state;
  const close = (kind: Overlay['kind']) => () => flow.dispatch({ type: 'close', kind });
  const open = (overlay: Overlay) => flow.dispatch({ type: 'open', overlay });
  useLayerFocus(overlays);
  const batch = find_overlay(overlays, 'trashConfirm')?.photos;
  const lastCopies = useMemo(() => (batch ? last_copies(view, kept, state.choices, batch) : []), [batch, view, kept, state.choices]);

  const layer = (o: Overlay, active: boolean): ReactNode => {
    switch (o.kind) {
      case 'settings':
        return (
          <SettingsDialog
            active={active}
            theme={theme}
            onTheme={onTheme}
            onGuide={() => {
              flow.dispatch({ type: 'close', kind: 'settings' });
              open({ kind: 'guide' });
            }}
            scanLoaded={state.screen === 'results'}
            onCleared={() => {
              flow.dispatch({ type: 'close', kind: 'settings' });
              flow.dispatch({ type: 'screen', screen: 'home' });
            }}
            onClose={close('settings')}
          />
        );
      case 'guide':
        return (
          <GuideDialog
            active={active}
            onClose={() => {
              write_item(GUIDE_SEEN_KEY, '1');
              flow.dispatch({ type: 'close', kind: 'guide' });
            }}
          />
        );
      case 'reviewPrompt':
        return <ReviewPrompt active={active} onClose={close('reviewPrompt')} />;
      case 'compare': {
        const group = view?.groups[o.group];
        if (!view || !group) return null;
        return (
          <CompareView
            active={active}
            photos={view.photos}
            indices={group.indices}
            kept={group.indices[kept[o.group]]}
            onKeep={(photoIndex) => {
              const pos = group.indices.indexOf(photoIndex);
              if (pos >= 0) flow.dispatch({ type: 'keep', group: o.group, pos });
            }}
            onClose={close('compare')}
          />
        );
      }
      case 'viewer':
        if (!view) return null;
        return (
          <PhotoViewer
            active={active}
            photos={o.indices.map((i) => view.photos[i])}
            index={o.at}
            isKept={o.group !== null && kept[o.group] === o.at}
            onIndex={(at) => flow.dispatch({ type: 'viewerAt', kind: 'viewer', at })}
            onClose={close('viewer')}
            onKeep={o.group !== null ? (at) => flow.dispatch({ type: 'keep', group: o.group!, pos: at }) : undefined}
          />
        );
      case 'dayGrid':
        return (
          <DayGrid
            active={active}
            title={o.title}
            photos={o.photos}
            colourSorted={o.colourSorted}
            picks={o.picks}
            onPicks={(picks) => flow.dispatch({ type: 'gridPicks', picks })}
            onSelect={(at, photos) => open({ kind: 'dayViewer', photos, at, unjudged: o.unjudged })}
            onCompare={(photos) => open({ kind: 'dayCompare', photos })}
            onClose={close('dayGrid')}
          />
        );
      case 'dayCompare':
        return <CompareView active={active} photos={o.photos} indices={o.photos.map((_, i) => i)} onClose={close('dayCompare')} />;
      case 'dayViewer':
        return (
          <PhotoViewer
            active={active}
            photos={o.photos}
            index={o.at}
            isKept={false}
            unjudged={o.unjudged}
            onIndex={(at) => flow.dispatch({ type: 'viewerAt', kind: 'dayViewer', at })}
            onClose={close('dayViewer')}
          />
        );
      case 'trashConfirm':
        return (
          <TrashConfirm
            active={active}
            photos={o.photos}
            lastCopies={lastCopies}
            onCancel={close('trashConfirm')}
            onConfirm={(paths) => void move_to_trash(flow, paths)}
          />
        );
      case 'emptyTrash': {
        const count = state.trashBatches.reduce((n, b) => n + b.photos.length, 0);
        const bytes = state.trashBatches.reduce((n, b) => n + b.bytes, 0);
        return (
          <EmptyTrashConfirm
            active={active}
            count={count}
            size={format_bytes(bytes, language)}
            onCancel={close('emptyTrash')}
            onConfirm={() => void empty_trash(flow)}
          />
        );
      }
      case 'send':
        if (!view) return null;
        return (
          <SendDialog
            active={active}
            keptCount={editor_paths(view, state.unanalysed).length}
            onEditor={() => hand_off_to_editor(flow)}
            onExport={() => open_export(flow)}
            onClose={close('send')}
          />
        );
      case 'export':
        return <ExportDialog active={active} threshold={state.simThreshold} suggestedName={o.name} onClose={close('export')} />;
      case 'openProject':
        return (
          <OpenProjectDialog
            active={active}
            path={o.path}
            onClose={close('openProject')}
            summary={o.summary}
            refused={state.refused}
            onOpening={(running) => opening(flow, running)}
            onImported={() => void show_opened_project(flow)}
            onBusy={() => {
              flow.dispatch({ type: 'close', kind: 'openProject' });
              void show_running_job(flow);
            }}
          />
        );
    }
  };

  return overlays.map((o, i) => {
    const active = i === overlays.length - 1;
    return (
      <Layer key={o.kind} overlay={o} active={active}>
        {layer(o, active)}
      </Layer>
    );
  });
}
