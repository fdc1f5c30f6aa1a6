// The layers over the page against the fake host: every overlay keeps the keys while it is the top
// layer (the Duplicates cursor beneath gets none of them), one Escape closes one layer, and a new
// scan closes the layers that show records of the old view.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { openDuplicates, sampleView, scanAnswers } from './fixtures.mjs';
import { browserEnv, idle } from './harness.mjs';
import { batch, receipt } from './trash_flows.mjs';

const env = browserEnv();

const estimate = { ok: { photos: 8, bytes: 2720, skipped: { library: 0, unsafe_name: 0, outside_roots: 0 } } };
const peek = { ok: { encrypted: false, has_thumbnails: false, has_originals: false, photos: 0, bytes: 900 } };

// Every layer the page can show, as [role=dialog] elements, by their names.
const layers = (page) =>
  page.evaluate(() => [...document.querySelectorAll('[role=dialog]')].map((d) => d.getAttribute('aria-label')));

// What the Duplicates tab beneath shows of the user's choices: the cursor and each kept photo.
const beneath = (page) =>
  page.evaluate(() => ({
    cursor: document.querySelectorAll('[data-cursor="true"]').length,
    kept: [...document.querySelectorAll('.group-card')].map((c) => c.querySelector('.photo-card.keep .name')?.textContent),
  }));

const button = (page, name) => page.getByRole('button', { name, exact: true });
const dialog = (page, name) => page.getByRole('dialog', { name });

// Each overlay opened over the Duplicates tab: how to open it, and its name as a layer.
const OVER_DUPLICATES = [
  ['the viewer', (p) => p.locator('[data-group="1"] .photo-card .expand').first().click(), 'IMG_0001.CR2'],
  ['the compare view', (p) => p.locator('[data-group="1"] .group-foot .btn-ghost').click(), 'Compare'],
  ['the trash confirmation', (p) => p.locator('[data-group="1"] .group-foot .btn-danger').click(), 'Move this photo to the trash?'],
  ['Settings', (p) => p.locator('.topbar .theme-btn').click(), 'Settings'],
  [
    'the guide',
    async (p) => {
      await p.locator('.topbar .theme-btn').click();
      await dialog(p, 'Settings').getByRole('button', { name: 'How it works' }).click();
    },
    'How Pelvor works',
  ],
  ['Send', (p) => p.locator('.topbar .trash-link', { hasText: 'Send' }).click(), 'Send'],
  [
    'Export',
    async (p) => {
      await p.locator('.topbar .trash-link', { hasText: 'Send' }).click();
      await dialog(p, 'Send').getByRole('button', { name: /To a \.pelvor file/ }).click();
    },
    'Export this project',
  ],
  ['Open project', (p) => p.evaluate(() => window.__pelvorFake.settle('take_pending_project', { ok: '/home/me/Holiday.pelvor' })), 'Open a project'],
  [
    'the review prompt',
    async (p) => {
      await p.locator('[data-group="1"] .group-foot .btn-danger').click();
      await dialog(p, 'Move this photo to the trash?').locator('.btn-danger').click();
      await p.locator('.toast').waitFor();
      // The request comes once the toast with Undo has gone, and takes keys once its first moments,
      // which keep a press meant for something else off it, are over.
      await p.clock.runFor(8000);
      await dialog(p, 'Did Pelvor save you some time?').waitFor();
      await p.clock.runFor(600);
    },
    'Did Pelvor save you some time?',
  ],
];

// What the overlays of OVER_DUPLICATES ask the native side.
const overAnswers = {
  take_pending_project: { hold: true },
  export_estimate: estimate,
  peek_project: peek,
  detail_preview: { hold: true },
  trash_photos: receipt(1),
};

describe('the overlay stack', () => {
  test('over the Duplicates tab, each overlay alone takes the keys, and Escape closes it alone', async () => {
    const s = await openDuplicates(env, sampleView(), overAnswers);
    const { page } = s;
    const before = await beneath(page);
    for (const [name, open, label] of OVER_DUPLICATES) {
      await open(page);
      await dialog(page, label).waitFor();
      const shown = await layers(page);
      // The focused button of a dialog would take Enter and Space as its own: nothing has the focus.
      await page.evaluate(() => document.activeElement?.blur());
      const keys = name === 'the compare view' ? ['ArrowDown', 'ArrowUp', ' ', 't'] : ['ArrowDown', 'ArrowRight', 'Enter', ' ', 't', 'T'];
      for (const key of keys) await page.keyboard.press(key);
      await idle(page);
      // The viewer's own arrows step to another photo, which names its layer anew.
      assert.equal((await layers(page)).length, shown.length, `${name}: the keys opened or closed a layer`);
      const now = await beneath(page);
      // The review prompt follows a move, whose regroup answers the same view.
      assert.deepEqual(now, before, `${name}: a key reached the Duplicates tab`);
      await page.keyboard.press('Escape');
      await idle(page);
      assert.deepEqual(await layers(page), [], `${name}: Escape left a layer`);
    }
    // With no layer left the tab has its keys again.
    await page.keyboard.press('ArrowRight');
    assert.equal((await beneath(page)).cursor, 1);
    assert.deepEqual(s.errors, []);
    await s.close();
  });

  test('each overlay takes the focus, keeps Tab and Shift+Tab inside it over an inert page, and gives the focus back', async () => {
    const s = await openDuplicates(env, sampleView(), overAnswers);
    const { page } = s;
    // Where the focus is: in the top layer, on the body, or beneath.
    const where = () =>
      page.evaluate(() => {
        const layers = document.querySelectorAll('[role=dialog]');
        const a = document.activeElement;
        if (!a || a === document.body) return 'body';
        return layers[layers.length - 1]?.contains(a) ? 'top' : `beneath: ${a.outerHTML.slice(0, 80)}`;
      });
    // The control that opened each overlay, where a click on one did.
    const openers = {
      'the viewer': '[data-group="1"] .photo-card .expand',
      'the compare view': '[data-group="1"] .group-foot .btn-ghost',
      'the trash confirmation': '[data-group="1"] .group-foot .btn-danger',
      Settings: '.topbar .theme-btn',
      'the guide': '.topbar .theme-btn',
      Send: '.topbar .trash-link',
      Export: '.topbar .trash-link',
    };
    for (const [name, open, label] of OVER_DUPLICATES) {
      await open(page);
      await dialog(page, label).waitFor();
      await idle(page);
      assert.equal(await where(), 'top', `${name}: the focus did not move into it`);
      assert.equal(await page.evaluate(() => document.querySelector('.app-page').inert), true, `${name}: the page stays live`);
      for (const key of ['Tab', 'Shift+Tab']) {
        for (let i = 0; i < 12; i += 1) {
          await page.keyboard.press(key);
          assert.equal(await where(), 'top', `${name}: ${key} ${i + 1} left it`);
        }
      }
      await page.keyboard.press('Escape');
      await idle(page);
      assert.deepEqual(await layers(page), [], `${name}: Escape left a layer`);
      if (openers[name]) {
        const back = await page.evaluate((css) => document.activeElement === document.querySelector(css), openers[name]);
        assert.equal(back, true, `${name}: the focus did not come back to ${openers[name]}`);
      }
    }
    assert.equal(await page.evaluate(() => document.querySelector('.app-page').inert), false);
    assert.deepEqual(s.errors, []);
    await s.close();
  });

  // Whatever takes away the control that had the focus, by the keyboard, the focus lands on a
  // control that shows it: never on the page's body.
  test('after the guide, a move, Undo, Put back and Empty, the focus is on a control that shows it', async () => {
    const view = sampleView();
    // The cursor starts on the first card shown, the oldest: the raw pair. After its move the
    // group has gone, its trash button with it.
    const after = { ...view, groups: view.groups.filter((g) => g.kind !== 'pair') };
    const two = [batch('1772900000000', ['a.jpg']), batch('1772800000000', ['b.jpg'])];
    const focus = (page) =>
      page.evaluate(() => {
        const a = document.activeElement;
        const shown = a !== null && a !== document.body && a.getClientRects().length > 0 && a.matches(':focus-visible');
        return shown ? `${a.tagName} ${a.textContent}` : `not shown: ${a?.tagName} ${a?.outerHTML.slice(0, 60)}`;
      });
    // Over the Duplicates tab, the raw pair's group moved to the trash by the keyboard.
    const moveByKeys = async (answers = {}) => {
      const s = await openDuplicates(env, view, { trash_photos: receipt(1, '9'), regroup: [{ ok: view }, { ok: view }, { ok: after }], ...answers });
      // The group's trash button has the focus; "t" asks to trash the cursor's group.
      await s.page.locator('[data-group="1"] .group-foot .btn-danger').focus();
      await s.page.keyboard.press('t');
      await dialog(s.page, 'Move this photo to the trash?').waitFor();
      await s.page.keyboard.press('Tab');
      await s.page.keyboard.press('Enter');
      return s;
    };
    const cases = [
      [
        'the guide at the first start, closed with Escape',
        async () => {
          const s = await env.open({ answers: scanAnswers() });
          await dialog(s.page, 'How Pelvor works').waitFor();
          await s.page.keyboard.press('Escape');
          return s;
        },
        'BUTTON Choose one or more folders to scan',
      ],
      [
        'the guide at the first start, closed with "Got it"',
        async () => {
          const s = await env.open({ answers: scanAnswers() });
          await s.page.getByRole('button', { name: 'Got it' }).focus();
          await s.page.keyboard.press('Enter');
          return s;
        },
        'BUTTON Choose one or more folders to scan',
      ],
      [
        'a move confirmed: on Undo',
        async () => {
          const s = await moveByKeys();
          await s.page.locator('.toast').waitFor();
          return s;
        },
        'BUTTON Undo',
      ],
      [
        'Undo by the keyboard: back near the group that went',
        async () => {
          const s = await moveByKeys({ undo_trash: { ok: 1 } });
          await s.page.locator('.toast-undo:focus').waitFor();
          await s.page.keyboard.press('Enter');
          await s.page.locator('.toast').waitFor({ state: 'detached' });
          return s;
        },
        /^BUTTON /,
      ],
      [
        'Put back on the trash screen',
        async () => {
          const s = await openDuplicates(env, view, { list_trash: [{ ok: two }, { ok: two }, { ok: two.slice(1) }], undo_trash: { ok: 1 } });
          await s.page.locator('.topbar .trash-link:has(.count)').click();
          await s.page.locator('.batch-head').first().waitFor();
          await s.page.locator('.batch-head .btn-ghost').first().focus();
          await s.page.keyboard.press('Enter');
          await s.page.waitForFunction(() => document.querySelectorAll('.batch-head').length === 1);
          return s;
        },
        'BUTTON Put back',
      ],
      [
        'Delete permanently',
        async () => {
          const s = await openDuplicates(env, view, { list_trash: [{ ok: two }, { ok: two }, { ok: [] }], empty_trash: { ok: 2 } });
          await s.page.locator('.topbar .trash-link:has(.count)').click();
          await s.page.locator('.summary .btn-danger').focus();
          await s.page.keyboard.press('Enter');
          await dialog(s.page, 'Delete for good?').waitFor();
          await s.page.keyboard.press('Tab');
          await s.page.keyboard.press('Enter');
          await s.page.locator('main.results .empty').waitFor();
          return s;
        },
        'BUTTON Back to results',
      ],
    ];
    for (const [name, reach, want] of cases) {
      const s = await reach();
      // Whatever the last step led to has been done.
      await idle(s.page);
      const got = await focus(s.page);
      if (want instanceof RegExp) assert.match(got, want, name);
      else assert.equal(got, want, name);
      assert.deepEqual(s.errors, [], name);
      await s.close();
    }
  });

  test('a focused button of a dialog takes Enter, and a focused list its arrows', async () => {
    const s = await openDuplicates(env);
    const { page } = s;
    const before = await beneath(page);
    await page.locator('.topbar .theme-btn').click();
    // Named in the language it shows, which the arrows change.
    const settings = page.locator('.modal.settings');
    await settings.locator('.set-select').focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await settings.locator('.set-select').inputValue(), 'fr');
    await page.keyboard.press('ArrowUp');
    assert.equal(await settings.locator('.set-select').inputValue(), 'en');
    await settings.getByRole('button', { name: 'Close' }).focus();
    await page.keyboard.press('Enter');
    await settings.waitFor({ state: 'detached' });
    assert.deepEqual(await beneath(page), before);
    await s.close();
  });

  test('one Escape closes the Open-project dialog and leaves the guide under it', async () => {
    const answers = {
      default_photos_library_path: { ok: null },
      take_pending_project: { ok: '/home/me/Holiday.pelvor' },
      peek_project: peek,
    };
    const { page, close } = await env.open({ answers });
    await dialog(page, 'Open a project').getByText('Findings only — the photos are not in this file.').waitFor();
    assert.deepEqual(await layers(page), ['How Pelvor works', 'Open a project']);
    await page.keyboard.press('Escape');
    await idle(page);
    assert.deepEqual(await layers(page), ['How Pelvor works']);
    await page.keyboard.press('Escape');
    await idle(page);
    assert.deepEqual(await layers(page), []);
    await close();
  });

  test('the empty-trash question over the trash screen: Escape closes it alone', async () => {
    const s = await openDuplicates(env, sampleView(), { list_trash: { ok: [batch('1714564800000', ['x.jpg'])] } });
    const { page } = s;
    await page.locator('.topbar .trash-link', { hasText: 'Trash' }).click();
    await page.locator('.summary .btn-danger').click();
    await dialog(page, 'Delete for good?').waitFor();
    await page.keyboard.press('Escape');
    await idle(page);
    assert.deepEqual(await layers(page), []);
    assert.equal(await page.locator('.trash-link.on').count(), 1);
    await s.close();
  });

  test('a dropped folder starts a scan that closes the layers showing the old view', async () => {
    const s = await openDuplicates(env, sampleView(), { detail_preview: { hold: true } });
    const { page, fake } = s;
    const drop = async () => {
      await fake.answer('scan_folder', { hold: true });
      await fake.drag({ type: 'drop', paths: ['/elsewhere'], position: { x: 20, y: 20 } });
      await page.locator('main.scanning').waitFor();
      await idle(page);
    };
    for (const open of [
      () => page.locator('[data-group="1"] .photo-card .expand').first().click(),
      () => page.locator('[data-group="0"] .group-foot .btn-danger').click(),
    ]) {
      await open();
      assert.equal((await layers(page)).length, 1);
      await drop();
      assert.deepEqual(await layers(page), []);
      await fake.settle('scan_folder', { ok: 8 });
      await page.locator('main.results').waitFor();
      await page.locator('.tab', { hasText: 'Duplicates' }).click();
    }
    // The day grid of the Gallery, likewise.
    await page.locator('.tab', { hasText: 'Gallery' }).click();
    await page.locator('.day', { hasText: 'May 6, 2024' }).locator('.day-open').click();
    await dialog(page, 'Monday, May 6, 2024').waitFor();
    await drop();
    assert.deepEqual(await layers(page), []);
    await s.close();
  });
});
