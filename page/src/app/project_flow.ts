// Projects and hand-offs: a project opened from the command line or the home screen (shown after
// its import by job_flow.ts), the Send dialog's two ways out, and the kept photos handed to another
// application.
import { share_to_app, type ScanResult, type UnreadableFile } from '../commands';
import { translate } from '../common/i18n';
import { SHARE_APP_KEY, remove_item, write_item } from '../common/storage';
import { pick_project_file } from '../dialogs/project_files';
import { chooseApp } from '../host';
import { kept_paths } from '../review/overview_figures';
import { unreadable_paths } from './unreadable';
import type { Flow } from './store';

// The name Export suggests for the project and its file: the last non-empty piece of the one folder
// scanned ("Holiday" for "/photos/Holiday/"), else "pelvor-project" (no folder, several, or a root).
export function export_name(folders: readonly string[] | null): string {
  const pieces = folders?.length === 1 ? folders[0].split(/[/\\]/).filter(Boolean) : [];
  return pieces.at(-1) ?? 'pelvor-project';
}

export function open_project(flow: Flow, path: string): void {
  if (path) flow.dispatch({ type: 'open', overlay: { kind: 'openProject', path } });
}

// "Open a .pelvor project" on the home screen; a cancelled picker changes nothing.
export async function open_project_from_home(flow: Flow): Promise<void> {
  const path = await pick_project_file();
  if (path !== null) open_project(flow, path);
}

export function open_export(flow: Flow): void {
  flow.dispatch({ type: 'close', kind: 'send' });
  flow.dispatch({ type: 'open', overlay: { kind: 'export', name: export_name(flow.get().lastFolders) } });
}

// Hands photos to the remembered application, or to one the user picks first in the desktop's
// application chooser. An application that fails is forgotten, so the next hand-off asks again.
// A program path remembered from before is handed to as it always was.
export async function hand_off(flow: Flow, paths: string[]): Promise<void> {
  flow.dispatch({ type: 'error', error: null });
  let app = flow.shareApp;
  if (app === null) {
    const picked = await chooseApp({ title: translate('stats.sharePick') }).catch(() => null);
    if (typeof picked !== 'string' || picked === '') return;
    app = picked;
  }
  try {
    await share_to_app({ appPath: app, paths });
    write_item(SHARE_APP_KEY, app);
    flow.shareApp = app;
  } catch {
    remove_item(SHARE_APP_KEY);
    flow.shareApp = null;
    flow.dispatch({ type: 'error', error: 'share' });
  }
}

// What "To an editor" hands over: the photos the review suggests keeping that are on this
// computer (the path of one that is not names no file of it), none of the files the scan could
// not read.
export function editor_paths(view: ScanResult, unreadable: readonly UnreadableFile[]): string[] {
  const away = new Set(view.photos.flatMap((p) => (p.missing ? [p.path] : [])));
  const kept = kept_paths(view, unreadable_paths(unreadable));
  return away.size === 0 ? kept : kept.filter((p) => !away.has(p));
}

// "To an editor" in the Send dialog.
export function hand_off_to_editor(flow: Flow): void {
  flow.dispatch({ type: 'close', kind: 'send' });
  const { view, unanalysed } = flow.get();
  if (view) void hand_off(flow, editor_paths(view, unanalysed));
}
