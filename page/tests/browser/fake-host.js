// A stand-in for the native side, installed before the page loads. Answers come from
// `window.__PELVOR_FAKE_ANSWERS__` (command name -> {ok} or {error}); the test drives events
// with `window.__pelvorFake.emit(name, payload)` and reads the calls it saw.
(() => {
  const answers = window.__PELVOR_FAKE_ANSWERS__ || {};
  const listeners = new Map();
  const calls = [];
  const listen = async (event, cb) => {
    const entry = (p) => cb(p);
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(entry);
    return () => listeners.get(event).delete(entry);
  };
  window.__pelvorFake = {
    calls,
    emit(event, payload) {
      for (const cb of [...(listeners.get(event) || [])]) cb(payload);
    },
  };
  window.__PELVOR_HOST__ = {
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (!answer) throw `Command ${cmd} not found`;
      if ('error' in answer) throw answer.error;
      return answer.ok;
    },
    listen,
    assetUrl: (path) => '/asset/' + encodeURIComponent(path),
    openDialog: async () => null,
    saveDialog: async () => null,
    openUrl: async () => {},
    onDragDrop: (cb) => listen('pelvor://drag-drop', cb),
  };
})();
