// Above the batch, while it holds every photo of a group still on this computer: nothing of that
// group would stay. Each such group's keeper (Pelvor's suggestion, or the user's own pick) is
// named, with one button that leaves it out of the batch.
import type { Photo } from '../commands';
import { short_folder } from '../common/FolderName';
import { is_shared } from '../common/folders';
import { useTranslate, type CatalogueKey } from '../common/i18n';

export interface LastCopy {
  // The group's photos on this computer, by path: the batch as asked holds every one of them.
  members: readonly string[];
  // The photo the group keeps, which the user chose (`chosen`) or Pelvor suggests.
  keeper: Photo;
  chosen: boolean;
  // The catalogue key of why Pelvor suggests it, when it has words.
  why: CatalogueKey | null;
}

export interface LastCopiesProps {
  // The groups still whole in the batch.
  groups: readonly LastCopy[];
  // Names that more than one photo of the batch carries: those are told by their folder too.
  shared: ReadonlySet<string>;
  onLeaveOut: (path: string) => void;
}

export function LastCopies({ groups, shared, onLeaveOut }: LastCopiesProps) {
  const { translate: t } = useTranslate();
  if (groups.length === 0) return null;
  const name_of = (p: Photo) => (is_shared(shared, p.name) ? t('group.nameIn', { name: p.name, folder: short_folder(p.path) }) : p.name);
  return (
    <div className="modal-warn last-copies" role="note">
      <p>{t('confirm.lastCopy', { count: groups.length })}</p>
      <ul>
        {groups.map(({ keeper, chosen, why }) => {
          const name = name_of(keeper);
          const line = chosen
            ? t('confirm.chosen', { name })
            : why === null
              ? t('confirm.suggested', { name })
              : t('confirm.suggestedWhy', { name, why: t(why) });
          return (
            <li key={keeper.path}>
              <span title={keeper.path}>{line}</span>
              <button type="button" className="btn-ghost" onClick={() => onLeaveOut(keeper.path)}>
                {t('confirm.leaveOut')}
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
