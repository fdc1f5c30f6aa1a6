// Saving the review as a project file. Not built yet: it shows nothing.
export interface ExportDialogProps {
  // The similarity threshold, sent with the export.
  threshold: number;
  suggestedName: string;
  onClose: () => void;
}

export function ExportDialog(_props: ExportDialogProps) {
  return null;
}
