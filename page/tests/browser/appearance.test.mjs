// The built page's appearance in Chromium: colour tokens per theme and system scheme, the stored
// theme, motion when the system asks for less of it, and the embedded fonts.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { browserEnv } from './harness.mjs';

const env = browserEnv();

const LIGHT = { paper: '#f6f6f5', surface: '#ffffff', ink: '#1b1b1a', accent: '#f0b429', danger: '#be4438', series2: '#2a78d6' };
const DARK = { paper: '#121212', surface: '#1b1b1b', ink: '#ececea', accent: '#e8b84b', danger: '#e27c71', series2: '#3987e5' };

const tokens = (page) =>
  page.evaluate(() => {
    const style = getComputedStyle(document.documentElement);
    const get = (name) => style.getPropertyValue(name).trim();
    return {
      values: {
        paper: get('--paper'),
        surface: get('--surface'),
        ink: get('--ink'),
        accent: get('--accent'),
        danger: get('--danger'),
        series2: get('--series-2'),
      },
      mapVisited: get('--map-visited'),
    };
  });

test('the stored theme marks the document, and is remembered as "auto" when none was chosen', async () => {
  for (const [stored, attribute] of [
    [undefined, null],
    ['dark', 'dark'],
    // A value the page does not know is applied as it is (the system then decides).
    ['sepia', 'sepia'],
  ]) {
    const { page, errors, close } = await env.open({ storage: stored === undefined ? {} : { 'pelvor-theme': stored } });
    await page.locator('.app').waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), attribute, stored);
    assert.equal(await page.evaluate(() => localStorage.getItem('pelvor-theme')), stored ?? 'auto', stored);
    assert.deepEqual(errors, [], stored);
    await close();
  }
});

test('a stored dark theme is in force when the page first shows anything', async () => {
  // What the document says when the page's first elements arrive, before any later task runs.
  const init = () => {
    new MutationObserver((_, observer) => {
      if (!document.querySelector('.app')) return;
      window.__firstTheme = document.documentElement.getAttribute('data-theme');
      observer.disconnect();
    }).observe(document, { childList: true, subtree: true });
  };
  const { page, close } = await env.open({ storage: { 'pelvor-theme': 'dark' }, init });
  await page.locator('.app').waitFor();
  assert.equal(await page.evaluate(() => window.__firstTheme), 'dark');
  await close();
});

test('colours follow the theme, and the system scheme only for an automatic or unknown one', async () => {
  const { page, close } = await env.open();
  await page.locator('.app').waitFor();
  const cases = [
    // data-theme, system scheme, colours
    [null, 'light', LIGHT],
    [null, 'dark', DARK],
    ['light', 'light', LIGHT],
    ['light', 'dark', LIGHT],
    ['dark', 'light', DARK],
    ['dark', 'dark', DARK],
    ['sepia', 'light', LIGHT],
    ['sepia', 'dark', DARK],
  ];
  for (const [attribute, colorScheme, colours] of cases) {
    await page.evaluate((a) => {
      if (a === null) document.documentElement.removeAttribute('data-theme');
      else document.documentElement.setAttribute('data-theme', a);
    }, attribute);
    // A change of the system setting takes effect at once, without the page doing anything.
    await page.emulateMedia({ colorScheme });
    const seen = await tokens(page);
    const label = `data-theme ${attribute} under a ${colorScheme} system`;
    assert.deepEqual(seen.values, colours, label);
    assert.equal(seen.mapVisited, colours.series2, label);
  }
  await close();
});

test('with reduced motion everything settles at once but the spinner, which turns every 2.4 s', async () => {
  const probe = (page) =>
    page.evaluate(() => {
      const make = (cls) => {
        const el = document.createElement('span');
        el.className = cls;
        document.body.append(el);
        return el;
      };
      const spinner = make('spinner');
      const modal = make('modal');
      const button = make('btn-primary');
      const seen = {
        spinner: [getComputedStyle(spinner).animationName, getComputedStyle(spinner).animationDuration],
        spinnerCount: getComputedStyle(spinner).animationIterationCount,
        modal: getComputedStyle(modal).animationDuration,
        button: getComputedStyle(button).transitionDuration,
      };
      spinner.remove();
      modal.remove();
      button.remove();
      return seen;
    });

  const { page, close } = await env.open({ reducedMotion: 'no-preference' });
  await page.locator('.app').waitFor();
  assert.deepEqual(await probe(page), {
    spinner: ['spin', '0.9s'],
    spinnerCount: 'infinite',
    modal: '0.18s',
    button: '0.18s, 0.18s',
  });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  assert.deepEqual(await probe(page), {
    spinner: ['spin', '2.4s'],
    spinnerCount: 'infinite',
    modal: '1e-05s',
    button: '0s',
  });
  await close();
});

test('loads both Latin fonts, and the Japanese one for a Japanese page', async () => {
  const loaded = async (storage) => {
    const { page, close } = await env.open({ storage });
    await page.locator('.tagline').waitFor();
    // Figures and file names are set in the monospace face: a count as the tab bar shows it.
    await page.evaluate(() => {
      const count = Object.assign(document.createElement('span'), { className: 'count mono', textContent: '1,234' });
      document.querySelector('.home').append(count);
    });
    const faces = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => `${f.family.replace(/["']/g, '')} ${f.weight}`);
    });
    const lang = await page.evaluate(() => document.documentElement.lang);
    const mono = await page.evaluate(() => getComputedStyle(document.querySelector('.home .mono')).fontFamily);
    await close();
    return { faces: faces.sort(), lang, mono };
  };

  const english = await loaded({});
  assert.equal(english.lang, 'en');
  assert.ok(english.faces.includes('Schibsted Grotesk 400 900'), english.faces.join(', '));
  assert.ok(english.faces.includes('Spline Sans Mono 300 700'), english.faces.join(', '));
  assert.ok(!english.faces.some((f) => f.startsWith('Noto')), english.faces.join(', '));
  assert.match(english.mono, /^"?Spline Sans Mono"?, ui-monospace, monospace$/);

  const japanese = await loaded({ 'pelvor-lang': 'ja' });
  assert.equal(japanese.lang, 'ja');
  assert.ok(japanese.faces.includes('Noto Sans JP 400'), japanese.faces.join(', '));
  assert.ok(japanese.faces.includes('Schibsted Grotesk 400 900'), japanese.faces.join(', '));
  assert.ok(!japanese.faces.some((f) => f.startsWith('Noto Sans SC')), japanese.faces.join(', '));
  // File names and figures keep the monospace face in every language.
  assert.match(japanese.mono, /^"?Spline Sans Mono"?/);
});

test('a stored language the platform cannot read starts the page in English', async () => {
  const { page, errors, close } = await env.open({ storage: { 'pelvor-lang': 'not a language!' } });
  await page.locator('.tagline').waitFor();
  assert.equal(await page.locator('.tagline').textContent(), 'Duplicates and bad shots, spotted locally. Nothing else.');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  assert.deepEqual(errors, []);
  await close();
});
