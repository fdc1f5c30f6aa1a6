// What the viewer and compare browser tests mount: each component alone, held the way the App
// holds it (the index follows `onIndex`, the kept photo follows `onKeep`), with every callback
// recorded in `window.__reviewEvents` so that the test can read what the App would receive.
import { useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';

import type { Photo } from '../../../src/commands';
import { CompareView } from '../../../src/review/CompareView';
import { PhotoViewer } from '../../../src/review/PhotoViewer';
import '../../../src/common/i18n';
import '../../../src/styles/index.css';

interface ReviewEvent {
  name: string;
  value?: number;
}

declare global {
  interface Window {
    __reviewEvents: ReviewEvent[];
  }
}

const record = (name: string, value?: number) => window.__reviewEvents.push(value === undefined ? { name } : { name, value });

function HeldViewer({ photos, at, keeping }: { photos: Photo[]; at: number; keeping: boolean }) {
  const [index, setIndex] = useState(at);
  const [kept, setKept] = useState(0);
  return (
    <PhotoViewer
      photos={photos}
      index={index}
      onIndex={(i) => {
        record('index', i);
        setIndex(i);
      }}
      onClose={() => record('close')}
      onKeep={
        keeping
          ? (i) => {
              record('keep', i);
              setKept(i);
            }
          : undefined
      }
      isKept={keeping && kept === index}
    />
  );
}

interface HeldCompareProps {
  photos: Photo[];
  indices: number[];
  kept?: number;
  keeping: boolean;
}

function HeldCompare({ photos, indices, kept: first, keeping }: HeldCompareProps) {
  const [kept, setKept] = useState(first);
  return (
    <CompareView
      photos={photos}
      indices={indices}
      kept={kept}
      onKeep={
        keeping
          ? (i) => {
              record('keep', i);
              if (indices.includes(i)) setKept(i);
            }
          : undefined
      }
      onClose={() => record('close')}
    />
  );
}

let root: Root | undefined;

function render(node: React.ReactNode) {
  window.__reviewEvents = [];
  root?.unmount();
  root = createRoot(document.getElementById('root')!);
  root.render(node);
}

export function mountViewer(props: { photos: Photo[]; at?: number; keeping?: boolean }): void {
  render(<HeldViewer photos={props.photos} at={props.at ?? 0} keeping={props.keeping ?? false} />);
}

export function mountCompare(props: { photos: Photo[]; indices: number[]; kept?: number; keeping?: boolean }): void {
  render(<HeldCompare photos={props.photos} indices={props.indices} kept={props.kept} keeping={props.keeping ?? false} />);
}

export function unmount(): void {
  root?.unmount();
  root = undefined;
}
