// The note after a move, with Undo. Not built yet: it shows nothing.
export interface UndoToastProps {
  count: number;
  onUndo?: () => void;
}

export function UndoToast(_props: UndoToastProps) {
  return null;
}
