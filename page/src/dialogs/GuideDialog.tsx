// How the program works, in three steps. Not built yet: it shows nothing.
export interface GuideDialogProps {
  onClose: () => void;
}

export function GuideDialog(_props: GuideDialogProps) {
  return null;
}
