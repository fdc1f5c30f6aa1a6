// What the Duplicates browser test mounts: the tab alone, with its callbacks recorded in
// `window.__dupEvents` so that the test can read what the App would receive.
import { createRoot, type Root } from 'react-dom/client';

import type { ScanResult } from '../../../src/commands';
import { DuplicatesTab } from '../../../src/review/DuplicatesTab';
import '../../../src/shell/i18n';
import '../../../src/styles/index.css';

declare global {
  interface Window {
    __dupEvents: [string, ...number[]][];
  }
}

let root: Root | undefined;

export function mount(props: {
  view: ScanResult;
  kept: number[];
  simThreshold: number;
  cursor: { group: number; pos: number } | null;
}): void {
  window.__dupEvents ??= [];
  const note =
    (name: string) =>
    (...args: number[]) =>
      window.__dupEvents.push([name, ...args]);
  root ??= createRoot(document.getElementById('root')!);
  root.render(
    <DuplicatesTab
      {...props}
      onKeep={note('keep')}
      onSimThreshold={note('threshold')}
      onTrashGroup={note('trash')}
      onCompare={note('compare')}
      onExpand={note('expand')}
    />,
  );
}
