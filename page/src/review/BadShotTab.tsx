// The Bad Shot tab: blurry, closed-eye, under- and overexposed photos, filtered by kind,
// selected and handed to the trash confirmation. Not built yet: it shows nothing.
import type { ScanResult } from '../commands';

export interface BadShotTabProps {
  view: ScanResult;
  // Photo indices, in the order they were selected.
  selected: readonly number[];
  onToggle: (index: number) => void;
  onSelectAll: (indices: number[]) => void;
  onClear: () => void;
  onTrashSelected: () => void;
  onExpand: (indices: number[], at: number) => void;
}

export function BadShotTab(_props: BadShotTabProps) {
  return null;
}
