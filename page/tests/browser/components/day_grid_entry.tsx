// What the day-grid browser test mounts: the grid alone, with its callbacks recorded in
// `window.__gridEvents` (photos by name) and its picks as they change in `window.__gridPicks`, so
// that the test can read what the App would receive.
import { createRoot, type Root } from 'react-dom/client';

import type { Photo } from '../../../src/commands';
import { DayGrid } from '../../../src/gallery/DayGrid';
import '../../../src/common/i18n';
import '../../../src/styles/index.css';

interface GridEvent {
  name: string;
  position?: number;
  photos?: string[];
}

declare global {
  interface Window {
    __gridEvents: GridEvent[];
    __gridPicks: string[][];
  }
}

let root: Root | undefined;

export function mount(props: { title: string; photos: Photo[]; colourSorted?: boolean; picks?: string[] }): void {
  window.__gridEvents = [];
  window.__gridPicks = [];
  const names = (list: Photo[]) => list.map((p) => p.name);
  root ??= createRoot(document.getElementById('root')!);
  root.render(
    <DayGrid
      {...props}
      onPicks={(paths) => window.__gridPicks.push(paths)}
      onSelect={(position, shown) => window.__gridEvents.push({ name: 'select', position, photos: names(shown) })}
      onCompare={(picked) => window.__gridEvents.push({ name: 'compare', photos: names(picked) })}
      onClose={() => window.__gridEvents.push({ name: 'close' })}
    />,
  );
}
