// The interface language and the theme in the real window: a stored choice is in force from the
// first paint, with the Japanese font and the dark colours; and each language's texts where they
// were read wrongly before, one test per language. Under CTest each language is an entry of its own
// (see CMakeLists.txt), with a program of its own.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  By,
  Key,
  LONG,
  click,
  closeProgram,
  driverSession,
  find,
  gone,
  makePhotoFolder,
  openExport,
  openProgram,
  openTab,
  painted,
  presetStorage,
  pressKeys,
  scanFolders,
  screenshot,
  screenshots,
  setInnerSize,
  splitInto,
  storedOnDisk,
  texts,
} from './program.mjs';

const session = driverSession({ pictures: false });
const { home } = session;

// Where each language's texts were read wrongly before, as a user meets them: the count of a
// one-photo day, a bad-shot finding's confidence, the state of a kept photo on its card and on the
// viewer's keep button, the guide, and why Export waits in the smallest window. With PELVOR_E2E_SHOTS set, each
// is drawn in both themes at both window sizes.
const READINGS = {
  en: {
    day: '1 photo · ',
    kept: 'Kept',
    confidence: /^(High|Medium) confidence$/,
    guide: 'Click another photo to keep it instead, or ⤢ to see it larger. The similarity threshold is yours to move.',
    reason: 'Type the password in both fields.',
  },
  de: {
    day: '1 Foto · ',
    kept: 'Wird behalten',
    confidence: /^(Hohe|Mittlere) Sicherheit$/,
    guide: 'oder auf ⤢, um es größer anzuzeigen. Die Ähnlichkeitsschwelle bestimmst du.',
    reason: 'Gib das Passwort in beide Felder ein.',
  },
  fr: {
    day: '1 photo · ',
    kept: 'Conservée',
    confidence: /^Indice de confiance (élevé|moyen)$/,
    guide: "ou sur ⤢ pour l'agrandir. Le seuil de similarité, c'est vous qui le réglez.",
    reason: 'Saisissez le mot de passe dans les deux champs.',
  },
  ja: {
    day: '1 枚 · ',
    kept: '残す写真',
    confidence: /^信頼度：[高中]$/,
    guide: '⤢ で拡大表示します。類似度のしきい値は自由に動かせます。',
    reason: 'パスワードを両方の欄に入力してください。',
  },
  zh: {
    day: '1 张照片 · ',
    kept: '已保留',
    confidence: /^置信度：[高中]$/,
    guide: '点击 ⤢ 可查看大图。相似度阈值由你来调。',
    reason: '请在两个输入框中都输入密码。',
  },
};

const part = splitInto(Object.keys(READINGS));

test('a stored Japanese choice is the first paint, in the Japanese font, also in the dark theme', { timeout: 300000, ...part() }, async () => {
  const first = await openProgram(session.info);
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

  const driver = await openProgram(session.info);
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
      tagline: '重複写真と失敗写真を、ローカルで検出。それだけ。',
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

// Opens the viewer from a card's or cell's enlarge control, as the keyboard does.
async function enlarge(driver, css) {
  const control = await find(driver, css);
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" }); arguments[0].focus()', control);
  await pressKeys(driver, [Key.ENTER]);
  await find(driver, '.lightbox .lightbox-stage img');
}

async function closeViewer(driver) {
  await pressKeys(driver, [Key.ESCAPE]);
  await gone(driver, '.lightbox');
}

for (const [lang, reads] of Object.entries(READINGS)) {
  test(`${lang}: reads right where counts, findings, the kept state, the guide and Export show`, { timeout: 600000, ...part(lang) }, async () => {
    const folder = makePhotoFolder(join(home, lang), 'review');
    const driver = await openProgram(session.info);
    try {
      // A start in the language, with the guide of a first start.
      await driver.executeScript(`localStorage.removeItem('pelvor-guide-seen')`);
      await presetStorage(driver, {
        'pelvor-lang': lang,
        'pelvor-theme': 'auto',
        'pelvor-review': JSON.stringify({ status: 'never', cleanups: 0, asks: 0, lastAsked: 0 }),
      });
      await find(driver, '.guide.modal');
      const steps = await texts(driver, '.guide-steps .guide-body');
      assert.ok(steps[1].includes(reads.guide), `${lang}: ${steps[1]}`);
      await painted(driver);
      await screenshots(driver, `guide-${lang}`);
      await click(driver, await find(driver, '.guide .btn-primary'));
      await gone(driver, '.guide');

      // The Gallery: each photo of this folder has a day of its own.
      await scanFolders(driver, [folder]);
      await find(driver, '.day-list .day-facts');
      const facts = await texts(driver, '.day-facts');
      assert.ok(facts.length >= 5 && facts.every((f) => f.startsWith(reads.day)), `${lang}: ${JSON.stringify(facts)}`);
      await screenshots(driver, `gallery-${lang}`);

      // The viewer of a group's kept photo: its keep button, disabled, says it is kept. The tab
      // row keeps still when the bold tab changes.
      const tabPlaces = () =>
        driver.executeScript(`return [...document.querySelectorAll('.tabs .tab')].map((t) => {
          const r = t.getBoundingClientRect();
          return [r.left, r.width];
        })`);
      const places = await tabPlaces();
      await openTab(driver, 1);
      await find(driver, '.tabs .tab.on:nth-child(2)');
      assert.deepEqual(await tabPlaces(), places, `${lang}: the tabs moved`);
      // The card's badge says what the viewer's button says.
      assert.equal(await driver.executeScript(`return document.querySelector('.group-card .photo-card.keep .badge').textContent`), reads.kept, lang);
      await enlarge(driver, '.group-card .photo-card.keep .expand');
      const keep = await find(driver, '.lightbox-keep');
      assert.deepEqual(await driver.executeScript('return [arguments[0].textContent, arguments[0].disabled]', keep), [reads.kept, true], lang);
      await screenshots(driver, `viewer-kept-${lang}`);
      await closeViewer(driver);

      // A bad shot's finding: its kind and how sure the verdict is, in one text.
      await openTab(driver, 2);
      await enlarge(driver, '.blur-grid .cell .expand');
      const [detail] = await texts(driver, '.lightbox-findings .badshot-detail');
      assert.match(detail, reads.confidence, lang);
      await screenshots(driver, `badshot-finding-${lang}`);
      await closeViewer(driver);

      // Export in the smallest window: why it waits stays in sight beside the button.
      await openExport(driver);
      await setInnerSize(driver, 880, 600);
      await screenshots(driver, `export-unticked-${lang}`, [[880, 600]]);
      await click(driver, await find(driver, '.project-check input'));
      const reason = await find(driver, '.modal-actions .export-reason');
      assert.equal(await driver.executeScript('return arguments[0].textContent', reason), reads.reason, lang);
      // The reason, and both fields above the buttons, where they can be read and typed into.
      const inSight = (element) =>
        driver.executeScript(
          `const r = arguments[0].getBoundingClientRect();
           return r.top >= 0 && r.bottom <= innerHeight && arguments[0].contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));`,
          element,
        );
      const fields = await driver.findElements(By.css('.project-field input'));
      await driver.wait(async () => (await Promise.all([reason, ...fields].map(inSight))).every(Boolean), LONG, `${lang}: out of sight`);
      await screenshots(driver, `export-${lang}`, [[880, 600]]);
      await pressKeys(driver, [Key.ESCAPE]);
      await gone(driver, '[role=dialog]');
    } finally {
      await closeProgram(driver);
    }
  });
}
