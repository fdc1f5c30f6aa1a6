// What the dialog browser tests mount: one dialog at a time, held the way the App holds it (the
// theme follows `onTheme`, the guide closes the way the App closes it), with every callback
// recorded in `window.__dialogEvents` so that the test can read what the App would receive.
import { useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';

import { Layer } from '../../../src/app/Layer';
import type { ImportSummary } from '../../../src/commands';
import { ExportDialog } from '../../../src/dialogs/ExportDialog';
import { GuideDialog } from '../../../src/dialogs/GuideDialog';
import { OpenProjectDialog } from '../../../src/dialogs/OpenProjectDialog';
import { pick_project_file } from '../../../src/dialogs/project_files';
import { ReviewPrompt } from '../../../src/dialogs/ReviewPrompt';
import { SendDialog } from '../../../src/dialogs/SendDialog';
import { SettingsDialog } from '../../../src/dialogs/SettingsDialog';
import { change_language } from '../../../src/common/i18n';
import { review_due } from '../../../src/dialogs/review_record';
import { apply_theme } from '../../../src/common/theme';
import '../../../src/styles/index.css';

interface DialogEvent {
  name: string;
  value?: unknown;
}

declare global {
  interface Window {
    __dialogEvents: DialogEvent[];
  }
}

const record = (name: string, value?: unknown) =>
  window.__dialogEvents.push(value === undefined ? { name } : { name, value });

let root: Root | undefined;
function show(element: React.ReactNode) {
  window.__dialogEvents = [];
  root ??= createRoot(document.getElementById('root')!);
  root.render(element);
}

export function unmount() {
  root?.render(null);
}

function HeldSettings({ theme: initial, scanLoaded }: { theme: string; scanLoaded: boolean }) {
  const [theme, setTheme] = useState(initial);
  const [open, setOpen] = useState(true);
  if (!open) return null;
  return (
    <SettingsDialog
      theme={theme}
      onTheme={(value) => {
        record('theme', value);
        apply_theme(value);
        setTheme(value);
      }}
      onGuide={() => record('guide')}
      scanLoaded={scanLoaded}
      onCleared={() => {
        record('cleared');
        setOpen(false);
      }}
      onClose={() => {
        record('close');
        setOpen(false);
      }}
    />
  );
}

export function settings({ theme = 'auto', scanLoaded = false }: { theme?: string; scanLoaded?: boolean } = {}) {
  show(<HeldSettings theme={theme} scanLoaded={scanLoaded} />);
}

export function guide() {
  show(<GuideDialog onClose={() => record('close')} />);
}

// In its layer of the stack, which keeps the presses of its first moments off it.
export function reviewPrompt() {
  show(
    <Layer overlay={{ kind: 'reviewPrompt' }} active>
      <ReviewPrompt onClose={() => record('close')} />
    </Layer>,
  );
}

export function send(keptCount: number) {
  show(
    <SendDialog
      keptCount={keptCount}
      onEditor={() => record('editor')}
      onExport={() => record('export')}
      onClose={() => record('close')}
    />,
  );
}

export function exportDialog(props: { threshold: number; suggestedName: string }) {
  show(<ExportDialog {...props} onClose={() => record('close')} />);
}

export function openProject(path: string) {
  show(
    <OpenProjectDialog
      path={path}
      onClose={() => record('close')}
      onImported={(summary: ImportSummary) => record('imported', summary)}
    />,
  );
}

export { change_language as language, pick_project_file, review_due };
