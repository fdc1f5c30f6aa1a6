import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, expect, it, vi } from 'vitest';

import { Modal } from '../../src/common/Modal';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | undefined;
afterEach(() => {
  act(() => root?.unmount());
  document.body.replaceChildren();
});

function show(props: { locked?: boolean; wide?: boolean }) {
  const onClose = vi.fn();
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() =>
    root!.render(
      <Modal label="Settings" onClose={onClose} {...props}>
        <h2>Settings</h2>
        <button type="button">inside</button>
      </Modal>,
    ),
  );
  return { onClose, overlay: host.querySelector('.modal-overlay') as HTMLElement, box: host.querySelector('[role=dialog]') as HTMLElement };
}

const escape = () => act(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));

it('is a labelled modal box on a backdrop that closes on Escape or a click outside the box', () => {
  const { onClose, overlay, box } = show({ wide: true });
  expect(overlay.getAttribute('role')).toBe('presentation');
  expect(box.className).toBe('modal modal-wide');
  expect(box.getAttribute('aria-modal')).toBe('true');
  expect(box.getAttribute('aria-label')).toBe('Settings');

  act(() => box.querySelector('button')!.click());
  act(() => box.click());
  expect(onClose).not.toHaveBeenCalled();

  act(() => overlay.click());
  escape();
  act(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' })));
  expect(onClose).toHaveBeenCalledTimes(2);
});

it('ignores Escape and the backdrop while locked, and stops listening once gone', () => {
  const { onClose, overlay } = show({ locked: true });
  escape();
  act(() => overlay.click());
  expect(onClose).not.toHaveBeenCalled();

  act(() => root!.unmount());
  root = undefined;
  escape();
  expect(onClose).not.toHaveBeenCalled();
});
