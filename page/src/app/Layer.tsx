// One entry of the overlay stack as it is drawn: the element that holds the layer, inert beneath
// the top, and deaf to presses in its first moments when the layer came by itself.
import { useRef, type ReactNode } from 'react';

import { useFirstMoments } from './first_moments';
import { arrives_unasked, type Overlay } from './overlays';

export function Layer({ overlay, active, children }: { overlay: Overlay; active: boolean; children: ReactNode }) {
  const element = useRef<HTMLDivElement>(null);
  useFirstMoments(element, arrives_unasked(overlay));
  return (
    <div ref={element} className="layer" data-layer={overlay.kind} inert={!active}>
      {children}
    </div>
  );
}
