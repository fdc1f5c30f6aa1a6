// The last question before the trash is deleted for good. Not built yet: it shows nothing.
export interface EmptyTrashConfirmProps {
  count: number;
  // The byte total, already formatted.
  size: string;
  onCancel: () => void;
  onConfirm: () => void;
}

export function EmptyTrashConfirm(_props: EmptyTrashConfirmProps) {
  return null;
}
