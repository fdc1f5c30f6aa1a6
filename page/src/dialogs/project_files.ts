// Project files in the native dialogs: the one file type, and the home screen's picker.
import { type DialogFilter, openDialog } from '../host';

export const project_file_filters: DialogFilter[] = [{ name: 'Pelvor project', extensions: ['pelvor'] }];

// One project file chosen in the native open dialog, or null when the user cancelled. A dialog
// that could not be shown counts as cancelled: there is nothing the user could act on.
export async function pick_project_file(): Promise<string | null> {
  let chosen: string | string[] | null;
  try {
    chosen = await openDialog({ multiple: false, filters: project_file_filters });
  } catch {
    return null;
  }
  if (Array.isArray(chosen)) chosen = chosen.length === 1 ? chosen[0] : null;
  return typeof chosen === 'string' && chosen !== '' ? chosen : null;
}

export { file_name } from '../common/folders';
