// The layers over the page: every dialog, the viewer and the compare view is one entry of one
// stack. The stack keeps its entries in the order they are drawn (a later one lies over an earlier
// one), at most one of each kind; the last entry is the top, which alone takes keys and Escape.
import type { ImportSummary, Photo } from '../commands';
import type { ColourKey } from '../gallery/colours';

// What opened a day grid: a day card (by its day key) or a colour card.
export type GridSource = { day: string } | { colour: ColourKey };

export type Overlay =
  | { kind: 'settings' }
  | { kind: 'guide' }
  | { kind: 'reviewPrompt' }
  // The compare view over one group of the view, by its index.
  | { kind: 'compare'; group: number }
  // The viewer over the results: photo indices shown, the position among them, and the group
  // index when it was opened from a group.
  | { kind: 'viewer'; indices: number[]; at: number; group: number | null }
  // `picks`: the paths picked in it for a comparison; `unjudged`: the paths of its photos that no
  // scan judged (those of the Pictures folder), of which the viewer states no verdict.
  | {
      kind: 'dayGrid';
      title: string;
      photos: Photo[];
      colourSorted: boolean;
      source?: GridSource;
      picks?: string[];
      unjudged?: readonly string[];
    }
  | { kind: 'dayCompare'; photos: Photo[] }
  | { kind: 'dayViewer'; photos: Photo[]; at: number; unjudged?: readonly string[] }
  | { kind: 'trashConfirm'; photos: Photo[] }
  | { kind: 'emptyTrash' }
  | { kind: 'send' }
  | { kind: 'export'; name: string }
  // `summary`: the project already opened, while the page was gone; the dialog shows what it found.
  // `unasked`: it came by itself (see `arrives_unasked`).
  | { kind: 'openProject'; path: string; summary?: ImportSummary; unasked?: boolean };

export type OverlayKind = Overlay['kind'];
export type OverlayOf<K extends OverlayKind> = Extract<Overlay, { kind: K }>;

// The drawing order, bottom first.
export const OVERLAY_ORDER: readonly OverlayKind[] = [
  'settings',
  'guide',
  'reviewPrompt',
  'compare',
  'viewer',
  'dayGrid',
  'dayCompare',
  'dayViewer',
  'trashConfirm',
  'emptyTrash',
  'send',
  'export',
  'openProject',
];

// The layers that show the view or figures of the scan behind it (Send's count, Export's estimate
// and name, Settings' cache); a new scan or an import closes them.
const OF_THE_VIEW: ReadonlySet<OverlayKind> = new Set([
  'compare',
  'viewer',
  'dayGrid',
  'dayCompare',
  'dayViewer',
  'trashConfirm',
  'send',
  'export',
  'settings',
]);

const rank = (kind: OverlayKind) => OVERLAY_ORDER.indexOf(kind);

// The layers that come by themselves while the user is at something else: the review request, and
// the summary of a project that opened while the page was gone. A press in their first moments was
// meant for what stood there before (see first_moments.ts).
export function arrives_unasked(o: Overlay): boolean {
  return o.kind === 'reviewPrompt' || (o.kind === 'openProject' && o.unasked === true);
}

// The stack with `overlay` in its place, replacing one of its kind.
export function open_overlay(stack: readonly Overlay[], overlay: Overlay): Overlay[] {
  const rest = stack.filter((o) => o.kind !== overlay.kind);
  const at = rest.findIndex((o) => rank(o.kind) > rank(overlay.kind));
  return at < 0 ? [...rest, overlay] : [...rest.slice(0, at), overlay, ...rest.slice(at)];
}

export function close_overlay(stack: readonly Overlay[], ...kinds: OverlayKind[]): Overlay[] {
  const next = stack.filter((o) => !kinds.includes(o.kind));
  return next.length === stack.length ? (stack as Overlay[]) : next;
}

export function without_the_view(stack: readonly Overlay[]): Overlay[] {
  return close_overlay(stack, ...OF_THE_VIEW);
}

export function find_overlay<K extends OverlayKind>(stack: readonly Overlay[], kind: K): OverlayOf<K> | undefined {
  return stack.find((o): o is OverlayOf<K> => o.kind === kind);
}

export function top_overlay(stack: readonly Overlay[]): Overlay | undefined {
  return stack[stack.length - 1];
}

// The entry of `kind` with some of its fields changed; the stack as it is when there is none.
export function update_overlay<K extends OverlayKind>(
  stack: readonly Overlay[],
  kind: K,
  change: (o: OverlayOf<K>) => OverlayOf<K>,
): Overlay[] {
  return stack.map((o) => (o.kind === kind ? change(o as OverlayOf<K>) : o));
}
