// The interface language and the theme in the real window: a stored choice is in force from the
// first paint, with the Japanese font and the dark colours.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  closeProgram,
  openProgram,
  painted,
  removeHome,
  screenshot,
  setInnerSize,
  startDriver,
  stopDriver,
  storedOnDisk,
} from './program.mjs';

const home = mkdtempSync(join(tmpdir(), 'pelvor-e2e-'));
let driverInfo;

before(async () => {
  driverInfo = await startDriver(home, 'driver-language.log');
});

after(() => {
  stopDriver(driverInfo);
  removeHome(home);
});

test('a stored Japanese choice is the first paint, in the Japanese font, also in the dark theme', { timeout: 300000 }, async () => {
  const first = await openProgram(driverInfo);
  try {
    // A first start follows the system (English here) and remembers only the theme.
    assert.equal(await first.executeScript('return document.documentElement.lang'), 'en');
    assert.equal(await first.executeScript(`return localStorage.getItem('pelvor-lang')`), null);
    assert.equal(await first.executeScript(`return localStorage.getItem('pelvor-theme')`), 'auto');
    await painted(first);
    await screenshot(first, 'home-light-en-1100x760');
    await first.executeScript(`localStorage.setItem('pelvor-lang', 'ja'); localStorage.setItem('pelvor-theme', 'dark');`);
    await storedOnDisk(first, home, { 'pelvor-lang': 'ja', 'pelvor-theme': 'dark' });
  } finally {
    await closeProgram(first);
  }

  const driver = await openProgram(driverInfo);
  try {
    // Read as soon as the page has rendered: the text was Japanese from the start, because the
    // language is chosen before the first render.
    const first = await driver.executeScript(`return {
      lang: document.documentElement.lang,
      theme: document.documentElement.getAttribute('data-theme'),
      tagline: document.querySelector('.tagline')?.textContent,
      paper: getComputedStyle(document.documentElement).getPropertyValue('--paper').trim(),
    };`);
    assert.deepEqual(first, {
      lang: 'ja',
      theme: 'dark',
      tagline: '重複写真とピンボケ写真を、ローカルで検出。それだけ。',
      paper: '#121212',
    });

    const fonts = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      document.fonts.ready.then(() => {
        const faces = [...document.fonts].map((f) => [f.family.replace(/["']/g, ''), f.weight, f.status]);
        done({
          faces,
          body: getComputedStyle(document.body).fontFamily,
          drawn: document.fonts.check('16px "Noto Sans JP"', '重複写真'),
        });
      });`);
    assert.ok(
      fonts.faces.some(([family, weight, status]) => family === 'Noto Sans JP' && weight === '400' && status === 'loaded'),
      JSON.stringify(fonts.faces),
    );
    assert.ok(fonts.faces.some(([family, , status]) => family === 'Schibsted Grotesk' && status === 'loaded'));
    assert.ok(!fonts.faces.some(([family, , status]) => family === 'Noto Sans SC' && status === 'loaded'));
    assert.match(fonts.body, /Schibsted Grotesk.*Noto Sans JP/);
    assert.equal(fonts.drawn, true);

    await setInnerSize(driver, 1100, 760);
    await painted(driver);
    await screenshot(driver, 'home-dark-ja-1100x760');
    await setInnerSize(driver, 880, 600);
    await painted(driver);
    await screenshot(driver, 'home-dark-ja-880x600');
  } finally {
    await closeProgram(driver);
  }
});
