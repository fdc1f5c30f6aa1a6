// What a scan could not read, as the native side tells it: each file or folder with why. The
// results name them line by line, one line per reason; the files among them that the scan listed
// are no photos anywhere in the review.
import type { UnreadableFile } from '../commands';
import type { CatalogueKey } from '../common/i18n';

// The notice's lines in the order shown. A reason this page does not know reads as a photo that
// gave no picture.
export type UnreadableLine = 'damaged' | 'gone' | 'permission' | 'folders' | 'names';
const LINES: readonly UnreadableLine[] = ['damaged', 'gone', 'permission', 'folders', 'names'];
const LINE_OF: Readonly<Record<string, UnreadableLine>> = {
  gone: 'gone',
  no_permission: 'permission',
  folder_no_permission: 'folders',
  name_not_text: 'names',
};
export const LINE_TEXT: Readonly<Record<UnreadableLine, CatalogueKey>> = {
  damaged: 'results.unanalysed',
  gone: 'results.unanalysedGone',
  permission: 'results.unanalysedPermission',
  folders: 'results.unanalysedFolders',
  names: 'results.unanalysedNames',
};

const line_of = (file: UnreadableFile): UnreadableLine => LINE_OF[file.reason] ?? 'damaged';

// The lines that have any paths, each with its paths in the order told.
export function unreadable_lines(files: readonly UnreadableFile[]): { line: UnreadableLine; paths: string[] }[] {
  const by = new Map<UnreadableLine, string[]>();
  for (const file of files) {
    const line = line_of(file);
    const paths = by.get(line);
    if (paths) paths.push(file.path);
    else by.set(line, [file.path]);
  }
  return LINES.flatMap((line) => (by.has(line) ? [{ line, paths: by.get(line)! }] : []));
}

// The paths of the files the scan listed and could not read. A folder names no photo, and the path
// shown for a name that is not text may be another file's: neither is looked for in the view.
export function unreadable_paths(files: readonly UnreadableFile[]): ReadonlySet<string> {
  const listed = files.filter((f) => ['damaged', 'gone', 'permission'].includes(line_of(f)));
  return new Set(listed.map((f) => f.path));
}

// The event's payload, or a list kept from it, as the page holds it: entries without a text path
// are dropped, a bare path is a photo that gave no picture.
export function as_unreadable(payload: unknown): UnreadableFile[] {
  if (!Array.isArray(payload)) return [];
  return payload.flatMap((entry): UnreadableFile[] => {
    if (typeof entry === 'string') return [{ path: entry, reason: 'damaged' }];
    if (typeof entry !== 'object' || entry === null) return [];
    const { path, reason } = entry as { path?: unknown; reason?: unknown };
    return typeof path === 'string' ? [{ path, reason: typeof reason === 'string' ? reason : 'damaged' }] : [];
  });
}
