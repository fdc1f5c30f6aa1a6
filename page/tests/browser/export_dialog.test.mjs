// Export on its own in Chromium against the fake host: estimates and their late answers, the
// password rules, the save dialog, the command's arguments, the error line and the result view.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { dialogEnv } from './dialogs.mjs';
import { idle } from './harness.mjs';

const env = dialogEnv();
const mount = (name, arg, answers) => env.mount(name, arg, { answers });

const skipped = (library = 0) => ({ library, unsafe_name: 0, outside_roots: 0 });
const estimate = (photos, bytes, library = 0) => ({ ok: { photos, bytes, skipped: skipped(library) } });
const focusedLabel = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? null);

const exportArgs = { threshold: 24, suggestedName: 'Holiday 2024' };

test('Export: the estimate follows the latest mode only, keeps old figures meanwhile, and clears on failure', async () => {
  const { page, fake, errors, close } = await mount('exportDialog', exportArgs, { export_estimate: { hold: true } });
  const line = page.locator('.modal-hint');
  await fake.settle('export_estimate', estimate(1, 680, 2));
  await line.filter({ hasText: '1 photo · about 680 byte' }).waitFor();
  assert.equal(
    await page.locator('.modal-warn').textContent(),
    '2 photos from the Photos library are left out: they have no file another computer could find.',
  );

  const modes = page.locator('.project-mode');
  assert.deepEqual(await modes.locator('.project-mode-name').allTextContents(), ['Findings only', 'With previews', 'With the photos']);
  await modes.nth(0).click(); // already chosen: no request
  await modes.nth(1).click();
  await modes.nth(2).click();
  assert.equal(await modes.nth(2).getAttribute('aria-pressed'), 'true');
  assert.deepEqual(await fake.calls(), [
    { cmd: 'export_estimate', args: { mode: 'project' } },
    { cmd: 'export_estimate', args: { mode: 'thumbnails' } },
    { cmd: 'export_estimate', args: { mode: 'originals' } },
  ]);
  // Until an answer comes, the figures of the last one stay.
  assert.equal(await line.textContent(), '1 photo · about 680 byte');
  // The originals answer arrives first and shows; the stale previews one after it is dropped.
  await fake.settle('export_estimate', estimate(40, 900_000_000), { newest: true });
  await line.filter({ hasText: '40 photos · about 900 MB' }).waitFor();
  await fake.settle('export_estimate', estimate(40, 2_000_000));
  await idle(page);
  assert.equal(await line.textContent(), '40 photos · about 900 MB');
  assert.equal(await page.locator('.modal-warn').count(), 0);

  await fake.answer('export_estimate', { error: 'busy' });
  await modes.nth(0).click();
  await line.waitFor({ state: 'detached' });
  assert.deepEqual(errors, []);
  await close();
});

test('Export: the password rules, independent reveal toggles, and Enter that starts nothing', async () => {
  const { page, fake, close } = await mount('exportDialog', exportArgs, { export_estimate: estimate(3, 1020) });
  const go = page.getByRole('button', { name: 'Export…' });
  assert.equal(await go.isDisabled(), false);
  await page.getByLabel('Protect with a password').check();
  assert.equal(await focusedLabel(page), 'Password');
  assert.equal(await go.isDisabled(), true);

  const first = page.locator('input[aria-label="Password"]');
  const second = page.locator('input[aria-label="Password again"]');
  assert.deepEqual(await page.locator('.project-password input').evaluateAll((list) =>
    list.map((i) => [i.type, i.autocomplete, i.spellcheck]),
  ), [
    ['password', 'off', false],
    ['password', 'off', false],
  ]);
  await first.fill('sesame');
  assert.equal(await page.locator('.error').count(), 0);
  assert.equal(await go.isDisabled(), true);
  await second.fill('sesam');
  await page.locator('.error', { hasText: 'The two passwords are not the same.' }).waitFor();
  assert.equal(await go.isDisabled(), true);
  await second.fill('sesame');
  await page.locator('.error').waitFor({ state: 'detached' });
  assert.equal(await go.isDisabled(), false);

  // Each field shows or hides on its own, with a button named in words, pressed while shown.
  const reveal = page.locator('.project-reveal');
  assert.deepEqual(await reveal.allTextContents(), ['abc', 'abc']);
  assert.equal(await page.getByRole('button', { name: 'Show password', pressed: false }).count(), 2);
  assert.deepEqual(await reveal.evaluateAll((l) => l.map((b) => b.title)), ['Show password', 'Show password']);
  await reveal.nth(0).click();
  assert.deepEqual(await reveal.allTextContents(), ['•••', 'abc']);
  assert.equal(await page.getByRole('button', { name: 'Show password', pressed: true }).count(), 1);
  assert.deepEqual(await page.locator('.project-password input').evaluateAll((l) => l.map((i) => i.type)), ['text', 'password']);

  await second.press('Enter');
  await first.press('Enter');
  assert.deepEqual(await fake.dialogs(), []);
  assert.deepEqual(await fake.commands(), ['export_estimate']);

  // Unticking and ticking again gives two empty, hidden fields, the first one focused.
  await page.getByLabel('Protect with a password').uncheck();
  assert.equal(await page.locator('.project-password').count(), 0);
  assert.equal(await go.isDisabled(), false);
  await page.getByLabel('Protect with a password').check();
  assert.deepEqual(await page.locator('.project-password input').evaluateAll((l) => l.map((i) => [i.value, i.type])), [
    ['', 'password'],
    ['', 'password'],
  ]);
  assert.equal(await focusedLabel(page), 'Password');
  await close();
});

test('Export: the save dialog, the arguments, "Writing…", a failure with its text, and emptied fields', async () => {
  const { page, fake, events, close } = await mount('exportDialog', exportArgs, {
    export_estimate: estimate(3, 1020),
    export_project: { hold: true },
  });
  const go = page.getByRole('button', { name: 'Export…' });
  // A cancelled save dialog does nothing at all.
  await go.click();
  await page.getByLabel('Protect with a password').check();
  const first = page.locator('input[aria-label="Password"]');
  const second = page.locator('input[aria-label="Password again"]');
  await first.fill('open sesame');
  await second.fill('open sesame');
  await fake.queueDialog('/home/me/out/mine.pelvor');
  await go.click();
  const writing = page.getByRole('button', { name: 'Writing…' });
  await writing.waitFor();
  assert.equal(await writing.isDisabled(), true);
  assert.deepEqual(await fake.dialogs(), [
    { kind: 'save', options: { defaultPath: 'Holiday 2024.pelvor', filters: [{ name: 'Pelvor project', extensions: ['pelvor'] }] } },
    { kind: 'save', options: { defaultPath: 'Holiday 2024.pelvor', filters: [{ name: 'Pelvor project', extensions: ['pelvor'] }] } },
  ]);
  const calls = await fake.calls();
  assert.deepEqual(calls.filter((c) => c.cmd === 'export_project'), [
    {
      cmd: 'export_project',
      args: { dest: '/home/me/out/mine.pelvor', mode: 'project', threshold: 24, name: 'Holiday 2024', password: 'open sesame' },
    },
  ]);

  await fake.settle('export_project', { error: 'could not write the file: No space left on device (os error 28)' });
  await page.locator('.error', { hasText: 'The file could not be written.' }).waitFor();
  // The system's words only on demand.
  const detail = page.locator('.system-detail');
  assert.equal(await detail.locator('.mono').isVisible(), false);
  await detail.getByText('Details').click();
  assert.equal(await detail.locator('.mono').textContent(), 'could not write the file: No space left on device (os error 28)');
  assert.deepEqual(await page.locator('.project-password input').evaluateAll((l) => l.map((i) => i.value)), ['', '']);
  assert.equal(await page.getByLabel('Protect with a password').isChecked(), true);
  assert.equal(await go.isDisabled(), true);

  // Without the password box the export is unsealed; Escape closes even while it writes.
  await page.getByLabel('Protect with a password').uncheck();
  await page.locator('.project-mode').nth(2).click();
  await fake.queueDialog('/home/me/out/all');
  await go.click();
  await writing.waitFor();
  assert.equal(await page.locator('.error').count(), 0);
  const last = (await fake.calls()).filter((c) => c.cmd === 'export_project').at(-1);
  assert.deepEqual(last.args, { dest: '/home/me/out/all', mode: 'originals', threshold: 24, name: 'Holiday 2024', password: null });
  await page.keyboard.press('Escape');
  assert.deepEqual(await events(), [{ name: 'close' }]);
  await close();
});

test('Export: the result view', async () => {
  const { page, fake, events, close } = await mount('exportDialog', exportArgs, {
    export_estimate: estimate(3, 1020),
    export_project: {
      ok: { path: '/out/Holiday 2024.pelvor', bytes: 1_500_000, photos: 1, encrypted: true, skipped: skipped(1) },
    },
  });
  await page.getByLabel('Protect with a password').check();
  await page.locator('input[aria-label="Password"]').fill('x');
  await page.locator('input[aria-label="Password again"]').fill('x');
  await fake.queueDialog('/out/Holiday 2024');
  await page.getByRole('button', { name: 'Export…' }).click();
  await page.getByRole('heading', { name: 'Exported' }).waitFor();
  assert.equal(await page.getByRole('dialog').getAttribute('aria-label'), 'Export this project');
  assert.deepEqual(await page.locator('.modal p').allTextContents(), [
    '1 photo, 1.5 MB.',
    'The file is encrypted. It opens only with the password you chose.',
    '1 photo from the Photos library is left out: it has no file another computer could find.',
  ]);
  await page.getByRole('button', { name: 'Close' }).click();
  assert.deepEqual(await events(), [{ name: 'close' }]);
  await close();
});

// Every photo an export leaves out is counted by why and named, folded away as "Details" are: in
// the estimate, and in the result. The answers name the first few; the counters say how many more.
test('Export: the photos left out, counted by reason and named under a fold, in the estimate and the result', async () => {
  const leftOut = [
    { path: '/home/me/Photos/a:b.jpg', reason: 'unsafe_name' },
    { path: '/home/me/Old camera/2019/summer holiday by the sea/IMG_0001.jpg', reason: 'outside_roots' },
  ];
  const skippedBoth = { library: 0, unsafe_name: 1, outside_roots: 3 };
  const { page, fake, close } = await mount('exportDialog', exportArgs, {
    export_estimate: { ok: { photos: 2, bytes: 680, skipped: skippedBoth, unreadable: 0, left_out: leftOut } },
    export_project: {
      ok: { path: '/out/Holiday 2024.pelvor', bytes: 1_500_000, photos: 2, encrypted: false, skipped: skippedBoth, unreadable: 0, left_out: leftOut },
    },
  });
  const lines = [
    '1 photo with a name a project cannot store is left out: not every computer can give a file that name.',
    '3 photos outside the scanned folders are left out: a project names each photo by its place in one of them.',
  ];
  const fold = page.locator('details.export-left-out');
  const check = async () => {
    assert.deepEqual(await page.locator('.modal-warn').allTextContents(), lines);
    // Folded until asked for, then each photo with its reason, and how many more there are.
    assert.equal(await fold.locator('li').first().isVisible(), false);
    await fold.getByText('Which photos').click();
    const items = fold.locator('li');
    await items.first().waitFor();
    assert.deepEqual(await items.locator('.mono').evaluateAll((l) => l.map((e) => e.title)), leftOut.map((p) => p.path));
    assert.deepEqual(await items.evaluateAll((l) => l.map((e) => e.lastElementChild.textContent)), [
      'a name a project cannot store',
      'outside the scanned folders',
    ]);
    assert.equal(await items.nth(1).locator('.mono').textContent(), '/home/me/Old camera/20…by the sea/IMG_0001.jpg');
    assert.equal(await fold.locator('.export-left-out-more').textContent(), 'and 2 more');
  };
  await page.locator('.modal-hint', { hasText: '2 photos · about 680 byte' }).waitFor();
  await check();
  await fake.queueDialog('/out/Holiday 2024');
  await page.getByRole('button', { name: 'Export…' }).click();
  await page.getByRole('heading', { name: 'Exported' }).waitFor();
  await check();
  await close();
});

// The export carries the files that gave no picture: its figures say them apart from the photos,
// which are as many as the review counts.
test('Export: files that gave no picture are said apart from the photos, in the estimate and the result', async () => {
  const { page, fake, close } = await mount('exportDialog', exportArgs, {
    export_estimate: { ok: { photos: 97, bytes: 680, skipped: skipped(), unreadable: 4 } },
    export_project: {
      ok: { path: '/out/Holiday 2024.pelvor', bytes: 1_500_000, photos: 2, encrypted: false, skipped: skipped(), unreadable: 1 },
    },
  });
  await page.locator('.modal-hint', { hasText: '93 photos and 4 files that could not be read · about 680 byte' }).waitFor();
  await fake.queueDialog('/out/Holiday 2024');
  await page.getByRole('button', { name: 'Export…' }).click();
  await page.getByRole('heading', { name: 'Exported' }).waitFor();
  assert.deepEqual(await page.locator('.modal p').allTextContents(), ['1 photo and 1 file that could not be read, 1.5 MB.']);
  await close();
});

test('Export in the smallest window: the form scrolls under buttons that stay in sight, with why Export waits beside them', async () => {
  const { page, close } = await env.mount('exportDialog', exportArgs, {
    viewport: { width: 880, height: 600 },
    answers: { export_estimate: estimate(3, 1020, 2) },
  });
  // Whether an element can be seen (and a button pressed) where it is drawn: it lies inside the
  // window and is the topmost element at its centre.
  const inSight = (locator) =>
    locator.evaluate((e) => {
      const r = e.getBoundingClientRect();
      return r.top >= 0 && r.bottom <= innerHeight && e.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
    });
  const exportButton = page.getByRole('button', { name: 'Export…' });
  const reason = page.locator('.modal-actions .export-reason');

  await page.getByLabel('Protect with a password').check();
  // Both fields come into view above the buttons, the first with the focus.
  await page.waitForFunction(() => {
    const bar = document.querySelector('.modal-actions').getBoundingClientRect().top;
    return [...document.querySelectorAll('.project-field input')].every((i) => i.getBoundingClientRect().bottom <= bar);
  });
  assert.deepEqual(
    [await inSight(page.locator('input[aria-label="Password"]')), await inSight(page.locator('input[aria-label="Password again"]'))],
    [true, true],
  );
  assert.equal(await focusedLabel(page), 'Password');
  const box = await page.locator('.modal').evaluate((m) => ({
    bottom: m.getBoundingClientRect().bottom,
    scrolls: m.scrollHeight > m.clientHeight,
  }));
  assert.ok(box.scrolls && box.bottom <= 600, JSON.stringify(box));
  assert.deepEqual([await inSight(page.getByRole('button', { name: 'Cancel' })), await inSight(exportButton)], [true, true]);
  // Export waits, and says why where it can be read, whichever field is out of sight.
  assert.equal(await exportButton.isDisabled(), true);
  assert.equal(await reason.textContent(), 'Type the password in both fields.');
  assert.equal(await inSight(reason), true);
  await page.locator('input[aria-label="Password"]').fill('one');
  assert.deepEqual([await reason.textContent(), await inSight(reason)], ['Type the password in both fields.', true]);
  await page.locator('input[aria-label="Password again"]').fill('two');
  assert.deepEqual([await reason.textContent(), await reason.getAttribute('class'), await inSight(reason)], [
    'The two passwords are not the same.',
    'error export-reason',
    true,
  ]);
  // Said once: the line beside the button is the only one.
  assert.equal(await page.getByText('The two passwords are not the same.').count(), 1);
  // Scrolled to its end, nothing lies under the buttons: the last field's hint is above them.
  await page.locator('.modal').evaluate((m) => m.scrollTo(0, m.scrollHeight));
  assert.equal(
    await page
      .locator('.project-field')
      .last()
      .evaluate((e) => e.getBoundingClientRect().bottom <= document.querySelector('.modal-actions').getBoundingClientRect().top),
    true,
  );
  await page.locator('input[aria-label="Password again"]').fill('one');
  assert.deepEqual([await reason.count(), await exportButton.isDisabled()], [0, false]);
  await close();
});

test('Export: the password box is an empty box until ticked, then filled with a tick, in both themes', async () => {
  for (const colorScheme of ['light', 'dark']) {
    const { page, close } = await env.mount('exportDialog', exportArgs, { colorScheme, answers: { export_estimate: estimate(3, 1020) } });
    const box = page.getByLabel('Protect with a password');
    // The look once its transitions are over, beside the theme's colours.
    const look = () =>
      box.evaluate(async (b) => {
        await Promise.all(b.getAnimations({ subtree: true }).map((a) => a.finished));
        const token = (name) => {
          const probe = document.createElement('i');
          probe.style.color = `var(${name})`;
          document.body.append(probe);
          const colour = getComputedStyle(probe).color;
          probe.remove();
          return colour;
        };
        const s = getComputedStyle(b);
        return {
          fill: s.backgroundColor,
          border: s.borderTopColor,
          tick: getComputedStyle(b, '::after').transform,
          paper: token('--paper'),
          muted: token('--muted'),
          accent: token('--accent'),
        };
      });
    const unticked = await look();
    assert.deepEqual([unticked.fill, unticked.border], [unticked.paper, unticked.muted], colorScheme);
    assert.match(unticked.tick, /^matrix\(0, 0, -?0, 0,/, `${colorScheme}: no tick while unticked`);
    await box.check();
    const ticked = await look();
    assert.deepEqual([ticked.fill, ticked.border], [ticked.accent, ticked.accent], colorScheme);
    assert.notEqual(ticked.tick, unticked.tick, `${colorScheme}: a tick once ticked`);
    await close();
  }
});
