import { StrictMode } from 'react';
import { expect, it } from 'vitest';

import '../../src/common/i18n';
import { PhotoThumbnail } from '../../src/common/PhotoCell';
import { photo } from '../browser/fixtures.mjs';
import { mount } from '../support/mount';

const settled = () => new Promise<void>((ok) => queueMicrotask(ok));

// A development build lets go of every ref once more on mount, with the element still in place:
// that must not take its picture away.
it('a thumbnail keeps its picture while shown and lets it go once removed', async () => {
  const shown = (visible: boolean) => <StrictMode>{visible && <PhotoThumbnail photo={photo('a.jpg')} />}</StrictMode>;
  const { $, rerender } = mount(shown(true));
  const img = $<HTMLImageElement>('img')!;
  await settled();
  expect(img.getAttribute('src')).toMatch(/a\.jpg/);
  rerender(shown(false));
  await settled();
  expect(img.isConnected).toBe(false);
  expect(img.hasAttribute('src')).toBe(false);
});
