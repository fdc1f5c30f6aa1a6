// A stand-in for the native side, installed before the page loads (see harness.mjs).
//
// Answers come from `window.__PELVOR_FAKE_ANSWERS__`: command name -> answer, where an answer is
// {ok: value}, {error: text} or {hold: true} (the call waits until the test settles it), or a
// list of answers used one per call, the last one repeating. A command without an answer fails
// as the shell fails an unknown command.
//
// The test drives the fake through `window.__pelvorFake`: `calls` (every invoke, in order),
// `answer(cmd, answer)` to change an answer, `settle(cmd, answer, newest)` to settle the oldest
// (or the newest) held call of that command, `emit(event, payload)`, `dialogAnswers` (what the next open and save dialogs
// and application choosers answer, in order; null once empty) and `dialogs` (the dialogs asked for), `drag(event)` for the
// web view's drag and drop, and `opened` (the addresses given to the system's handler).
(() => {
  const answers = { ...(window.__PELVOR_FAKE_ANSWERS__ || {}) };
  const listeners = new Map();
  const calls = [];
  const held = [];
  const dialogs = [];
  const dialogAnswers = [];
  const opened = [];

  const listen = async (event, cb) => {
    const entry = (p) => cb(p);
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(entry);
    return () => listeners.get(event).delete(entry);
  };
  const emit = (event, payload) => {
    for (const cb of [...(listeners.get(event) || [])]) cb(payload);
  };
  const nextAnswer = (cmd) => {
    const a = answers[cmd];
    if (!Array.isArray(a)) return a;
    return a.length > 1 ? a.shift() : a[0];
  };
  const apply = (answer, resolve, reject) => {
    if ('error' in answer) reject(answer.error);
    else resolve(answer.ok);
  };
  // As the native side does: the photos of a regroup answer asked with a `listId` are kept under
  // that number, and an answer without photos asked with it names its photos by place there.
  let keptList = null;
  const regroupAnswer = (args, answer) => {
    if (!('ok' in answer) || args.listId === undefined) return answer;
    const photos = answer.ok.photos;
    if (args.withPhotos) {
      keptList = { id: args.listId, places: new Map(photos.map((p, i) => [p.path, i])) };
      return answer;
    }
    const at = photos.map((p) => (keptList?.id === args.listId ? keptList.places.get(p.path) : undefined));
    if (at.some((i) => i === undefined)) return answer;
    const places = at.flatMap((i) => [i, 1]);
    const blur_verdicts = photos.flatMap((p, i) => (p.bad_shot.blur === undefined ? [] : [[i, p.bad_shot.blur]]));
    return { ok: { ...answer.ok, photos: [], places, blur_verdicts } };
  };

  window.__pelvorFake = {
    calls,
    held,
    dialogs,
    dialogAnswers,
    opened,
    emit,
    answer(cmd, answer) {
      answers[cmd] = answer;
    },
    settle(cmd, answer, newest = false) {
      const at = newest ? held.findLastIndex((h) => h.cmd === cmd) : held.findIndex((h) => h.cmd === cmd);
      if (at < 0) throw new Error(`no held call of ${cmd}`);
      const [h] = held.splice(at, 1);
      apply(answer, h.resolve, h.reject);
    },
    heldCommands: () => held.map((h) => h.cmd),
    drag(event) {
      emit('pelvor://drag-drop', event);
    },
  };

  const dialog = async (kind, options) => {
    dialogs.push({ kind, options });
    return dialogAnswers.length ? dialogAnswers.shift() : null;
  };

  window.__PELVOR_HOST__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const answer = nextAnswer(cmd);
      return new Promise((resolve, reject) => {
        if (!answer) reject(`Command ${cmd} not found`);
        else if (answer.hold) held.push({ cmd, args, resolve, reject });
        else apply(cmd === 'regroup' ? regroupAnswer(args, answer) : answer, resolve, reject);
      });
    },
    listen,
    assetUrl: (path) => '/asset/' + encodeURIComponent(path),
    openDialog: (options) => dialog('open', options),
    saveDialog: (options) => dialog('save', options),
    chooseApp: (options) => dialog('app', options),
    openUrl: async (url) => {
      opened.push(url);
    },
    onDragDrop: (cb) => listen('pelvor://drag-drop', cb),
    // As the window says it: a test sets `window.__pelvorStorageKept = false` before the page loads.
    storageKept: () => window.__pelvorStorageKept !== false,
  };
})();
