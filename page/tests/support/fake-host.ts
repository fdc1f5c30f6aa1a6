// A stand-in for the native side in Vitest: answers by command name (a value, or a function of
// the arguments; a rejected promise for an error text), records every call, and lets the test
// send events.
import type { Host } from '../../src/host';

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export function fakeHost(answers: Record<string, Answer>) {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const listen = async (event: string, cb: (payload: unknown) => void) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event)!.add(cb);
    return () => {
      listeners.get(event)?.delete(cb);
    };
  };
  const host: Host = {
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      if (!(cmd in answers)) throw `Command ${cmd} not found`;
      const answer = answers[cmd];
      return typeof answer === 'function' ? answer(args) : answer;
    },
    listen,
    assetUrl: (p) => `asset://localhost/${encodeURIComponent(p)}`,
    openDialog: async () => null,
    saveDialog: async () => null,
    chooseApp: async () => null,
    openUrl: async () => {},
    onDragDrop: async () => () => {},
  };
  const emit = (event: string, payload: unknown) => {
    for (const cb of [...(listeners.get(event) ?? [])]) cb(payload);
  };
  return { host, calls, emit };
}
