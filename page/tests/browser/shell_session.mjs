// What the shell's browser tests share: the page opened against the fake host past the guide,
// the folder choice that starts a scan, and the regroups asked for.
import { scanAnswers } from './fixtures.mjs';

export const GUIDE_SEEN = { 'pelvor-guide-seen': '1' };

// The page of `env` with the header drawn.
export async function openShell(env, answers = scanAnswers(), storage = GUIDE_SEEN) {
  const session = await env.open({ answers, storage });
  await session.page.locator('.app .topbar').waitFor();
  return session;
}

const scans = (page) => page.evaluate(() => window.__pelvorFake.calls.filter((c) => c.cmd === 'scan_folder').length);

// Chooses the folders through the dialog and waits until the scan has been asked for.
export async function chooseFolders({ page, fake }, folders = ['/photos']) {
  const before = await scans(page);
  await fake.queueDialog(folders);
  await page.locator('.dropzone .btn-primary').click();
  await page.waitForFunction((n) => window.__pelvorFake.calls.filter((c) => c.cmd === 'scan_folder').length > n, before);
}

export const regroups = async (fake) => (await fake.calls()).filter((c) => c.cmd === 'regroup').map((c) => c.args);
