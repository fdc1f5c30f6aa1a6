// What an export leaves out: a line for each reason with how many photos it keeps out, and the
// photos themselves folded away under one line, each with its reason.
import type { ExportSkipped, LeftOutPhoto, LeftOutReason } from '../commands';
import { type CatalogueKey, useTranslate } from '../common/i18n';
import { FileLine } from './FileLine';

// The reasons in the order their lines show, each one's line and the note beside a photo it left out.
const ORDER: readonly LeftOutReason[] = ['unsafe_name', 'outside_roots', 'library'];
const LINES: Record<LeftOutReason, CatalogueKey> = {
  unsafe_name: 'project.export.leftOut.unsafeName',
  outside_roots: 'project.export.leftOut.outsideRoots',
  library: 'project.export.skippedLibrary',
};
const NOTES: Record<LeftOutReason, CatalogueKey> = {
  unsafe_name: 'project.export.leftOut.reason.unsafeName',
  outside_roots: 'project.export.leftOut.reason.outsideRoots',
  library: 'project.export.leftOut.reason.library',
};

export interface LeftOutProps {
  skipped: ExportSkipped;
  // The first of them by name; the counters count them all.
  named?: readonly LeftOutPhoto[];
}

export function LeftOut({ skipped, named = [] }: LeftOutProps) {
  const { translate: t } = useTranslate();
  const more = skipped.library + skipped.unsafe_name + skipped.outside_roots - named.length;
  return (
    <>
      {ORDER.map(
        (reason) =>
          skipped[reason] > 0 && (
            <p key={reason} className="modal-warn">
              {t(LINES[reason], { count: skipped[reason] })}
            </p>
          ),
      )}
      {named.length > 0 && (
        <details className="export-left-out">
          <summary>{t('project.export.leftOut.which')}</summary>
          <ul className="project-files">
            {named.map((p, at) => (
              <FileLine key={`${at}:${p.path}`} path={p.path} note={t(NOTES[p.reason])} />
            ))}
          </ul>
          {more > 0 && <p className="export-left-out-more">{t('project.export.leftOut.more', { count: more })}</p>}
        </details>
      )}
    </>
  );
}
