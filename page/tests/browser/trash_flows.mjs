// What the trash browser tests share: a view with bad shots, trash answers, and the results of
// one scan on a tab with the page's clock standing still.
import { sampleView, scanAnswers } from './fixtures.mjs';

// The page's clock stands still from here on; only `runFor` moves it.
export const NOW = new Date('2026-03-07T11:00:00').getTime();

// The sample view with bad shots: a raw file underexposed at exactly the limit, a blurred and an
// overexposed shot, and one just under the limit.
export function badView() {
  const view = sampleView();
  const bad = { 3: { underexposed: 0.5 }, 5: { blur: 0.9 }, 6: { overexposed: 0.6, faces: 2 }, 7: { blur: 0.4999 } };
  view.photos = view.photos.map((p, i) => ({ ...p, bad_shot: bad[i] ?? {} }));
  return view;
}

export const receipt = (count, batch_id = String(NOW), refused = []) => ({ ok: { batch_id, count, refused } });
export const batch = (id, names) => ({
  batch_id: id,
  when: Number(id),
  bytes: names.length * 1_000_000,
  photos: names.map((name, i) => ({ stored_path: `/trash/${id}/${i}_${name}`, preview: `/cache/${name}`, original: `/photos/${name}`, name, size: 1_000_000 })),
});

// The results of one scan, after the delayed regroup, on `tab`, with the calls so far forgotten.
export async function results(env, extra = {}, { view = badView(), tab = 'Duplicates', storage = {} } = {}) {
  const s = await env.open({ answers: scanAnswers(view, extra), storage: { 'pelvor-guide-seen': '1', ...storage } });
  await s.page.clock.pauseAt(NOW);
  await s.fake.queueDialog(['/photos']);
  await s.page.locator('.dropzone .btn-primary').click();
  await s.page.locator('main.results').waitFor();
  await s.page.clock.runFor(200);
  await s.page.waitForFunction(() => window.__pelvorFake.calls.filter((c) => c.cmd === 'regroup').length === 2);
  await s.page.locator('.tabs .tab').nth(['Gallery', 'Duplicates', 'Bad Shot'].indexOf(tab)).click();
  await s.fake.clearCalls();
  return s;
}

export const confirmTexts = (page) =>
  page.evaluate(() => ({
    title: document.querySelector('.modal-wide h2').textContent,
    names: [...document.querySelectorAll('.review-cell .review-name')].map((e) => e.textContent),
    move: document.querySelector('.modal-actions .btn-danger').textContent,
  }));
export const toastText = (page) => page.evaluate(() => document.querySelector('.toast')?.textContent ?? null);
export const calls = async (fake) => (await fake.calls()).map((c) => [c.cmd, c.args]);

