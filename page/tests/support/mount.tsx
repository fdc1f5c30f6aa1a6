// Renders one component into the document for a Vitest test and unmounts it afterwards.
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach } from 'vitest';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let roots: Root[] = [];

afterEach(() => {
  for (const r of roots) act(() => r.unmount());
  roots = [];
  document.body.replaceChildren();
});

export function mount(node: ReactNode) {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  roots.push(root);
  act(() => root.render(node));
  return {
    host,
    rerender: (next: ReactNode) => act(() => root.render(next)),
    $: <E extends Element = HTMLElement>(css: string) => host.querySelector<E>(css),
    $$: <E extends Element = HTMLElement>(css: string) => [...host.querySelectorAll<E>(css)],
  };
}

export const click = (el: Element | null) => act(() => (el as HTMLElement).click());
export const key = (target: EventTarget, k: string) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  });
