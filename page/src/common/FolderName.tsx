// The folder of a file, shortened in the middle to fit a cell, whole on hover: shown where files
// that share a name stand side by side.
import { folder_of, shorten_middle } from './folders';

// Characters kept of a long folder: enough for the last folder or two beside the start of the path.
const FOLDER_CHARS = 30;

// The folder of a file as the page shows it in a line.
export const short_folder = (path: string) => shorten_middle(folder_of(path), FOLDER_CHARS);

export function FolderName({ path, className }: { path: string; className: string }) {
  return (
    <span className={className} title={folder_of(path)}>
      {short_folder(path)}
    </span>
  );
}
