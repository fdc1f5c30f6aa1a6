// Opening a project file: its photos found again or restored. Not built yet: it shows nothing.
import type { ImportSummary } from '../commands';

export interface OpenProjectDialogProps {
  path: string;
  onClose: () => void;
  onImported: (summary: ImportSummary) => void;
}

export function OpenProjectDialog(_props: OpenProjectDialogProps) {
  return null;
}
