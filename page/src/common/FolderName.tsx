// The folder of a file, shortened in the middle to fit a cell, whole on hover: shown where files
// that share a name stand side by side.
import { folder_of, shorten_middle } from './folders';

// Characters kept of a long folder: enough for the last folder or two beside the start of the path.
export const FOLDER_CHARS = 30;

export function FolderName({ path, className }: { path: string; className: string }) {
  const folder = folder_of(path);
  return (
    <span className={className} title={folder}>
      {shorten_middle(folder, FOLDER_CHARS)}
    </span>
  );
}
