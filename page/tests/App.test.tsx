import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, it } from 'vitest';

import { App } from '../src/App';
import { type Host, resetHostForTests } from '../src/host';
import '../src/i18n';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function fakeHost(answers: Record<string, unknown>) {
  const listeners = new Map<string, (p: unknown) => void>();
  const host: Host = {
    invoke: async (cmd) => (cmd in answers ? answers[cmd] : Promise.reject(`Command ${cmd} not found`)),
    listen: async (event, cb) => {
      listeners.set(event, cb);
      return () => listeners.delete(event);
    },
    assetUrl: (p) => p,
    openDialog: async () => null,
    saveDialog: async () => null,
    openUrl: async () => {},
    onDragDrop: async () => () => {},
  };
  return { host, listeners };
}

afterEach(() => {
  delete window.__PELVOR_HOST__;
  resetHostForTests();
  document.body.innerHTML = '';
});

it('shows the version the native side answers and follows scan progress', async () => {
  const { host, listeners } = fakeHost({ app_version: '0.5.3' });
  window.__PELVOR_HOST__ = host;
  resetHostForTests();
  const root = document.createElement('div');
  document.body.append(root);

  await act(async () => createRoot(root).render(<App />));
  expect(root.querySelector('.app-version')?.textContent).toBe('Version 0.5.3');
  expect(root.querySelector('.scan-progress')).toBeNull();

  await act(async () => listeners.get('scan-progress')!({ done: 3, total: 10, phase: 1 }));
  expect(root.querySelector('.scan-progress')?.textContent).toBe('3 / 10');
});

it('renders without a version when the command fails', async () => {
  window.__PELVOR_HOST__ = fakeHost({}).host;
  resetHostForTests();
  const root = document.createElement('div');
  await act(async () => createRoot(root).render(<App />));
  expect(root.querySelector('h1')?.textContent).toBe('Pelvor');
  expect(root.querySelector('.app-version')).toBeNull();
});
