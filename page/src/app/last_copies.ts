// The groups a batch would leave with nothing: every member still on this computer is in it. Bad
// Shot's advice and the Duplicates tab's can each be right and still, together, take every copy of
// a picture; the confirmation names, for each such group, the photo the Duplicates tab keeps.
import type { Photo, ScanResult } from '../commands';
import type { LastCopy } from '../trash/LastCopies';
import { why_key } from '../review/duplicates';
import type { KeepChoices } from './keep_choices';

// `kept`: the kept position of each group of the view. A photo kept in two groups is named once.
export function last_copies(view: ScanResult | null, kept: readonly number[], choices: KeepChoices, batch: readonly Photo[]): LastCopy[] {
  if (!view || batch.length === 0) return [];
  const asked = new Set(batch.map((p) => p.path));
  const chosen = new Set(choices);
  const named = new Set<string>();
  const found: LastCopy[] = [];
  view.groups.forEach((g, index) => {
    const members: string[] = [];
    for (const i of g.indices) {
      const p = view.photos[i];
      if (p === undefined || p.missing) continue;
      // One member here stays out of the batch: the group keeps it.
      if (!asked.has(p.path)) return;
      members.push(p.path);
    }
    const pos = kept[index] ?? g.suggested;
    const keeper = view.photos[g.indices[pos]];
    if (members.length === 0 || keeper === undefined || keeper.missing || named.has(keeper.path)) return;
    named.add(keeper.path);
    const mine = chosen.has(keeper.path);
    found.push({ members, keeper, chosen: mine, why: mine || pos !== g.suggested ? null : why_key(g.reason) });
  });
  return found;
}
