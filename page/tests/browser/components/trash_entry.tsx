// What the trash and bad-shot browser test mounts: one of the components alone, its callbacks
// recorded in `window.__events`. The Bad Shot tab keeps its selection here as the App would.
import { useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';

import type { Photo, ScanResult, TrashBatch } from '../../../src/commands';
import { BadShotTab } from '../../../src/review/BadShotTab';
import '../../../src/common/i18n';
import '../../../src/styles/index.css';
import { TrashConfirm } from '../../../src/trash/TrashConfirm';
import { TrashScreen } from '../../../src/trash/TrashScreen';

declare global {
  interface Window {
    __events: unknown[][];
  }
}

let root: Root | undefined;
const record =
  (name: string) =>
  (...args: unknown[]) =>
    window.__events.push([name, ...args]);

function show(node: React.ReactNode) {
  window.__events = [];
  root ??= createRoot(document.getElementById('root')!);
  root.render(node);
}

export function confirm(photos: Photo[]): void {
  show(<TrashConfirm photos={photos} onCancel={record('cancel')} onConfirm={record('confirm')} />);
}

export function trashScreen(batches: TrashBatch[]): void {
  show(<TrashScreen batches={batches} onRestore={record('restore')} onEmpty={record('empty')} onBack={record('back')} />);
}

function Tab({ view }: { view: ScanResult }) {
  const [selected, setSelected] = useState<number[]>([]);
  return (
    <main className="results">
      <BadShotTab
        view={view}
        selected={selected}
        onToggle={(i) => setSelected((s) => (s.includes(i) ? s.filter((x) => x !== i) : [...s, i]))}
        onSelectAll={setSelected}
        onClear={() => setSelected([])}
        onTrashSelected={() => record('trash')(selected)}
        onExpand={record('expand')}
      />
    </main>
  );
}

export function badShots(view: ScanResult): void {
  show(<Tab view={view} />);
}
