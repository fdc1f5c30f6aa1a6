// The batch about to be moved to the trash, as a grid from which photos can be pulled out.
// Not built yet: it shows nothing.
import type { Photo } from '../commands';

export interface TrashConfirmProps {
  // Never empty, in the order to show.
  photos: Photo[];
  onCancel: () => void;
  // The paths of the photos left in the batch, in the order of `photos`.
  onConfirm: (paths: string[]) => void;
}

export function TrashConfirm(_props: TrashConfirmProps) {
  return null;
}
