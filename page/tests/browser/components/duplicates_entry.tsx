// What the Duplicates browser test mounts: the tab alone, with its callbacks recorded in
// `window.__dupEvents` so that the test can read what the App would receive, and its date order
// held as the App holds it. Each group's trash count is the App's, with its kept photo chosen.
import { useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';

import { trashable_counts } from '../../../src/app/keep_choices';
import type { ScanResult } from '../../../src/commands';
import type { DateOrder } from '../../../src/review/duplicates';
import { DuplicatesTab } from '../../../src/review/DuplicatesTab';
import '../../../src/common/i18n';
import '../../../src/styles/index.css';

declare global {
  interface Window {
    __dupEvents: [string, ...number[]][];
  }
}

let root: Root | undefined;

interface Props {
  view: ScanResult;
  kept: number[];
  simThreshold: number;
  cursor: { group: number; pos: number } | null;
}

const note =
  (name: string) =>
  (...args: number[]) =>
    window.__dupEvents.push([name, ...args]);

function Held(props: Props) {
  const [order, setOrder] = useState<DateOrder>('asc');
  const { view, kept } = props;
  const chosen = view.groups.flatMap((g, at) => view.photos[g.indices[kept[at]]]?.path ?? []);
  return (
    <DuplicatesTab
      {...props}
      trashable={trashable_counts(view, chosen)}
      order={order}
      onOrder={setOrder}
      onKeep={note('keep')}
      onSimThreshold={note('threshold')}
      onTrashGroup={note('trash')}
      onCompare={note('compare')}
      onExpand={note('expand')}
    />
  );
}

export function mount(props: Props): void {
  window.__dupEvents ??= [];
  root ??= createRoot(document.getElementById('root')!);
  root.render(<Held {...props} />);
}
