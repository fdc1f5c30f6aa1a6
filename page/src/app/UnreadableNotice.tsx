// The line that says how many photos of the scan could not be read, which opens the list of them:
// each by name with its folder, the whole path on hover, so that the user can find the file.
import { useId, useState } from 'react';

import { FolderName } from '../common/FolderName';
import { file_name } from '../common/folders';
import { useTranslate } from '../common/i18n';
import { ChevronIcon } from '../common/icons';

export function UnreadableNotice({ paths }: { paths: readonly string[] }) {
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
          {translate('results.unanalysed', { count: paths.length })}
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
