import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, it } from 'vitest';

import { App } from '../src/App';
import { resetHostForTests } from '../src/host';
import '../src/shell/i18n';
import { fakeHost } from './support/fake-host';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  delete window.__PELVOR_HOST__;
  resetHostForTests();
  document.body.replaceChildren();
  localStorage.clear();
});

it('shows the version the native side answers and follows scan progress', async () => {
  const fake = fakeHost({ app_version: '0.5.3' });
  window.__PELVOR_HOST__ = fake.host;
  resetHostForTests();
  const root = document.createElement('div');
  document.body.append(root);

  await act(async () => createRoot(root).render(<App />));
  expect(root.querySelector('.app-version')?.textContent).toBe('0.5.3');
  expect(root.querySelector('.tagline')?.textContent).toBe('Duplicates and blurry shots, spotted locally. Nothing else.');
  expect(root.querySelector('.scan-progress')).toBeNull();

  await act(async () => fake.emit('scan-progress', { done: 3, total: 10, phase: 1 }));
  expect(root.querySelector('.scan-progress')?.textContent).toBe('3 / 10');
});

it('renders without a version when the command fails, and applies the stored theme', async () => {
  localStorage.setItem('pelvor-theme', 'dark');
  window.__PELVOR_HOST__ = fakeHost({}).host;
  resetHostForTests();
  const root = document.createElement('div');
  await act(async () => createRoot(root).render(<App />));
  expect(root.querySelector('.brand')?.textContent).toBe('pelvor');
  expect(root.querySelector('.app-version')).toBeNull();
  expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
});
