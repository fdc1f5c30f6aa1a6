// One headless Chromium for the browser test files that the test runner runs one after another
// (see run-node-tests.mjs): starting one per file costs more than most files' tests. A process
// of its own keeps it and writes its DevTools address into a state file; each test file connects
// there and opens browser contexts of its own. The browser goes with `stop`, or when the process
// that started it is gone, so an interrupted run leaves none behind.
import { spawn } from 'node:child_process';
import { closeSync, existsSync, openSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

const self = fileURLToPath(import.meta.url);

// Debian's headless shell of Chromium: the same engine as the browser without the browser's own
// windows and services, which makes a context and its page a third of the work to set up.
export const chromiumPath = () => process.env.CHROMIUM || '/usr/lib/chromium/chromium-headless-shell';

export const launchOptions = () => ({
  executablePath: chromiumPath(),
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ],
});

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));

// The browser's address from a state file that `start` wrote.
export const sharedEndpoint = (state) => JSON.parse(readFileSync(state, 'utf8')).endpoint;

// Starts the browser for the lifetime of process `owner` and returns once it is up; its own
// messages go to <state>.log.
export async function start(state, owner = process.pid) {
  await stop(state);
  const log = openSync(`${state}.log`, 'w');
  const child = spawn(process.execPath, [self, 'serve', state, String(owner)], {
    detached: true,
    stdio: ['ignore', log, log],
  });
  closeSync(log);
  let exited = false;
  child.on('exit', () => {
    exited = true;
  });
  child.unref();
  while (!existsSync(state)) {
    if (exited) throw new Error(`the shared Chromium did not start:\n${readFileSync(`${state}.log`, 'utf8')}`);
    await pause(50);
  }
}

export async function stop(state) {
  if (!existsSync(state)) return;
  const { pid } = JSON.parse(readFileSync(state, 'utf8'));
  if (alive(pid)) process.kill(pid, 'SIGTERM');
  while (alive(pid)) await pause(50);
  rmSync(state, { force: true });
}

async function serve(state, owner) {
  // Each test file drives the browser over its own DevTools connection, as it would a browser it
  // had launched: the work of driving stays in the test files' processes, side by side.
  const server = await chromium.launchServer({ ...launchOptions(), args: [...launchOptions().args, '--remote-debugging-port=0'] });
  const profile = server
    .process()
    .spawnargs.find((a) => a.startsWith('--user-data-dir='))
    .slice('--user-data-dir='.length);
  const active = join(profile, 'DevToolsActivePort');
  while (!existsSync(active) || readFileSync(active, 'utf8').split('\n').length < 2) await pause(50);
  const [port, path] = readFileSync(active, 'utf8').split('\n');
  const endpoint = `ws://127.0.0.1:${port}${path}`;
  let closing;
  const close = () => {
    closing ??= server.close().finally(() => process.exit(0));
    return closing;
  };
  process.on('SIGTERM', close);
  process.on('SIGINT', close);
  // The state file appears whole or not at all.
  writeFileSync(`${state}.new`, JSON.stringify({ endpoint, pid: process.pid }));
  renameSync(`${state}.new`, state);
  setInterval(() => {
    if (!alive(owner)) close();
  }, 1000);
}

if (process.argv[1] === self) {
  const [command, state, owner] = process.argv.slice(2);
  if (command !== 'serve' || !state || !owner) {
    console.error('usage: node shared_browser.mjs serve <state file> <owner pid>');
    process.exit(2);
  }
  await serve(state, Number(owner));
}
