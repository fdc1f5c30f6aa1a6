// What the dialog browser tests share: the dialogs' own page (components/dialogs_entry.tsx) and
// a way to show one of them with the fake host's answers.
//   const env = dialogEnv();
//   const { page, fake, events } = await env.mount('settings', { scanLoaded: true }, { answers });
import { componentEnv } from './harness.mjs';

export function dialogEnv() {
  const env = componentEnv('components/dialogs_entry.tsx');
  // Shows the dialog that `name` mounts (an export of the entry) with `arg`; `events` answers
  // what the dialog reported to the App so far.
  env.mount = async (name, arg, options = {}) => {
    const opened = await env.open(options);
    await opened.page.evaluate(([n, a]) => window.component[n](a), [name, arg]);
    await opened.page.getByRole('dialog').waitFor();
    return { ...opened, events: () => opened.page.evaluate(() => window.__dialogEvents) };
  };
  return env;
}

export const escape = (page) => page.keyboard.press('Escape');
export const backdrop = (page) => page.locator('.modal-overlay').click({ position: { x: 5, y: 5 } });
