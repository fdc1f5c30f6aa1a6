// Send: the kept photos to an editor, or the review to a project file. Not built yet: it shows
// nothing.
export interface SendDialogProps {
  keptCount: number;
  onEditor: () => void;
  onExport: () => void;
  onClose: () => void;
}

export function SendDialog(_props: SendDialogProps) {
  return null;
}
