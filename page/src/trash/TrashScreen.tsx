// The trash: the batches, newest first, each to be put back, and emptying the whole trash.
// Not built yet: it shows nothing.
import type { TrashBatch } from '../commands';

export interface TrashScreenProps {
  batches: TrashBatch[];
  onRestore: (batchId: string) => void;
  onEmpty: () => void;
  onBack: () => void;
}

export function TrashScreen(_props: TrashScreenProps) {
  return null;
}
