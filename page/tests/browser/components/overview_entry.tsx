// What the Overview browser test mounts: the tab alone, with a way to change the language.
import { createRoot, type Root } from 'react-dom/client';

import type { ScanResult } from '../../../src/commands';
import { OverviewTab } from '../../../src/review/OverviewTab';
import { change_language } from '../../../src/common/i18n';
import '../../../src/styles/index.css';

let root: Root | undefined;

export function mount(props: { view: ScanResult; unreadable?: string[] }): void {
  root ??= createRoot(document.getElementById('root')!);
  root.render(<OverviewTab view={props.view} unreadable={new Set(props.unreadable ?? [])} />);
}

export { change_language };
