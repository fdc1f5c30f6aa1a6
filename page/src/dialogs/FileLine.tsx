// One file of a list a dialog names: its path on a line of its own, cut in the middle and whole in
// its title, and below it a note on what befell the file, with more on hover.
import { shorten_middle } from '../common/folders';

// Characters kept of a long path, one line in a dialog: its start and its end (the folder and the
// file's name) around an ellipsis.
const PATH_CHARS = 46;

export function FileLine({ path, note, noteTitle }: { path: string; note: string; noteTitle?: string }) {
  return (
    <li>
      <span className="mono" title={path}>
        {shorten_middle(path, PATH_CHARS)}
      </span>
      <span title={noteTitle}>{note}</span>
    </li>
  );
}
