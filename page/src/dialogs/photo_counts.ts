// A count of photos as the review counts them. Files that gave no picture travel with a project
// (an export carries them, an import writes or finds them) but are no photos of the review: a
// figure that holds some says them apart, "93 photos and 4 files that could not be read".
import { type CatalogueKey, type TextValues, translate } from '../common/i18n';

// `total` of which `unreadable` gave no picture, in the text `plain` when there are none, else in
// `withFiles`; `values`, the text's other placeholders.
export function photos_and_files(
  plain: CatalogueKey,
  withFiles: CatalogueKey,
  total: number,
  unreadable: number | undefined,
  values: TextValues = {},
): string {
  const files = Math.min(Math.max(unreadable ?? 0, 0), total);
  if (files === 0) return translate(plain, { ...values, count: total });
  return translate(withFiles, {
    ...values,
    count: total - files,
    files: translate('project.unreadableFiles', { count: files }),
  });
}
