// The lines that say what the scan could not read, one per reason (a photo that gave no picture, a
// photo or a folder the user may not read, a name that is not text), each of which opens the list
// of its files or folders: each by name with its folder, the whole path on hover, so that the user
// can find it.
import { useId, useState } from 'react';

import type { UnreadableFile } from '../commands';
import { FolderName } from '../common/FolderName';
import { file_name } from '../common/folders';
import { useTranslate } from '../common/i18n';
import { ChevronIcon } from '../common/icons';
import { LINE_TEXT, unreadable_lines, type UnreadableLine } from './unreadable';

export function UnreadableNotice({ files }: { files: readonly UnreadableFile[] }) {
  return (
    <>
      {unreadable_lines(files).map(({ line, paths }) => (
        <UnreadableLine key={line} line={line} paths={paths} />
      ))}
    </>
  );
}

function UnreadableLine({ line, paths }: { line: UnreadableLine; paths: readonly string[] }) {
  const { translate } = useTranslate();
  const [open, setOpen] = useState(false);
  const list = useId();
  return (
    <>
      <p className="notice unanalysed">
        <button
          type="button"
          className="unanalysed-toggle"
          aria-expanded={open}
          aria-controls={list}
          onClick={() => setOpen(!open)}
        >
          <ChevronIcon />
          {translate(LINE_TEXT[line], { count: paths.length })}
        </button>
      </p>
      {open && (
        <ul id={list} className="unanalysed-list">
          {paths.map((path, i) => (
            <li key={i} title={path}>
              <span className="mono">{file_name(path)}</span>
              <FolderName path={path} className="folder mono" />
            </li>
          ))}
        </ul>
      )}
    </>
  );
}
