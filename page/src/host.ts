// The one way the page reaches the native side. In the program the window provides a WebKit
// message handler named "pelvor"; tests install their own host as `window.__PELVOR_HOST__`
// before the page loads, so the same page runs unchanged in a plain browser.

export type UnlistenFn = () => void;

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

// The desktop's application chooser: the installed applications that open photos.
export interface AppChooserOptions {
  title?: string;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface DropPosition {
  x: number;
  y: number;
}

export type DragDropEvent =
  | { type: 'enter'; paths: string[]; position: DropPosition }
  | { type: 'over'; position: DropPosition }
  // `folders`: for each path, whether it is a folder (links followed).
  | { type: 'drop'; paths: string[]; folders?: boolean[]; position: DropPosition }
  | { type: 'leave' };

export interface Host {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, cb: (payload: unknown) => void): Promise<UnlistenFn>;
  assetUrl(path: string): string;
  openDialog(options: OpenDialogOptions): Promise<string | string[] | null>;
  saveDialog(options: SaveDialogOptions): Promise<string | null>;
  // Answers the chosen application as the hand-off starts it (its desktop entry), or null.
  chooseApp(options: AppChooserOptions): Promise<string | null>;
  openUrl(url: string): Promise<void>;
  onDragDrop(cb: (event: DragDropEvent) => void): Promise<UnlistenFn>;
  // Whether the web view keeps what the page stores beyond this run; a host without it does.
  storageKept?(): boolean;
}

// The event name under which the window reports drags over it.
export const DRAG_DROP_EVENT = 'pelvor://drag-drop';

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    __PELVOR_HOST__?: Host;
    __pelvorEmit?: (event: string, payloadJson: string) => void;
    __pelvorDeliver?: (token: number, reply: unknown) => void;
    __pelvorAnswer?: (id: string, replyText: string) => void;
    __pelvorDocument?: number;
    // Set to false by the window, before the page's script, when the page's storage lasts only
    // this run (the web view's data folder cannot be used).
    __pelvorStorageKept?: boolean;
    webkit?: { messageHandlers?: { pelvor?: MessageHandler } };
  }
}

// Failures reach the page as the plain error text, whatever form the transport gave them.
function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

export function assetUrlOf(path: string): string {
  return 'asset://localhost/' + encodeURIComponent(path);
}

// Listeners by event name; the window delivers each event through `window.__pelvorEmit`.
function eventRegistry() {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const emit = (event: string, payloadJson: string) => {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    let payload: unknown;
    try {
      payload = JSON.parse(payloadJson);
    } catch {
      return;
    }
    // A copy, so that a listener may unlisten while the event is being delivered.
    for (const cb of [...set]) {
      try {
        cb(payload);
      } catch (e) {
        console.error(e);
      }
    }
  };
  const listen = (event: string, cb: (payload: unknown) => void): UnlistenFn => {
    // Each call gets its own entry, so listening twice with one function delivers twice.
    const entry = (payload: unknown) => cb(payload);
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  };
  return { emit, listen };
}

type Reply = { ok?: unknown; error?: string; delivered?: number; later?: boolean };

export function webkitHost(handler: MessageHandler, win: Window = window): Host {
  const events = eventRegistry();
  win.__pelvorEmit = events.emit;
  // A large answer reaches the page already read, beside the reply path: the window hands it
  // over here under a number, then answers with only that number. Each request names this
  // document, so that an answer meant for the page before a reload is never handed to this one.
  const delivered = new Map<number, unknown>();
  win.__pelvorDeliver = (token, reply) => {
    delivered.set(token, reply);
  };
  const thisDocument = win.__pelvorDocument;
  // The window answers a request at once only when it cannot take it; otherwise it replies
  // {later: true} and gives the answer through `__pelvorAnswer` under the request's name. The
  // names are this document's own (a page loaded again starts another series), so an answer
  // meant for the page before a reload matches nothing here.
  const series = Math.random().toString(36).slice(2, 10);
  let lastRequest = 0;
  const waiting = new Map<string, (replyText: string) => void>();
  win.__pelvorAnswer = (id, replyText) => {
    const take = waiting.get(id);
    waiting.delete(id);
    take?.(replyText);
  };

  const call = async (message: Record<string, unknown>): Promise<unknown> => {
    const id = `${series}-${++lastRequest}`;
    const answer = new Promise<string>((take) => waiting.set(id, take));
    let replyText: unknown;
    try {
      const named = thisDocument === undefined ? { ...message, id } : { ...message, id, doc: thisDocument };
      replyText = await handler.postMessage(JSON.stringify(named));
    } catch (e) {
      waiting.delete(id);
      throw errorText(e);
    }
    let reply = JSON.parse(String(replyText)) as Reply;
    if (reply.later === true) reply = JSON.parse(await answer) as Reply;
    else waiting.delete(id);
    if (typeof reply.delivered === 'number') {
      const token = reply.delivered;
      if (!delivered.has(token)) throw 'the answer did not arrive';
      reply = delivered.get(token) as Reply;
      delivered.delete(token);
    }
    if (typeof reply.error === 'string') throw reply.error;
    return reply.ok ?? null;
  };

  return {
    invoke: (cmd, args) => call({ op: 'invoke', cmd, args }),
    listen: async (event, cb) => events.listen(event, cb),
    assetUrl: assetUrlOf,
    openDialog: (options) => call({ op: 'open_dialog', options }) as Promise<string | string[] | null>,
    saveDialog: (options) => call({ op: 'save_dialog', options }) as Promise<string | null>,
    chooseApp: (options) => call({ op: 'choose_app', options }) as Promise<string | null>,
    openUrl: async (url) => {
      await call({ op: 'open_url', url });
    },
    onDragDrop: async (cb) => events.listen(DRAG_DROP_EVENT, (payload) => cb(payload as DragDropEvent)),
    storageKept: () => win.__pelvorStorageKept !== false,
  };
}

function missingHost(): Host {
  const refuse = () => Promise.reject('no native host');
  return {
    invoke: refuse,
    listen: refuse,
    assetUrl: assetUrlOf,
    openDialog: refuse,
    saveDialog: refuse,
    chooseApp: refuse,
    openUrl: refuse,
    onDragDrop: refuse,
  };
}

let current: Host | undefined;

function host(): Host {
  if (current) return current;
  if (typeof window !== 'undefined') {
    if (window.__PELVOR_HOST__) return (current = window.__PELVOR_HOST__);
    const handler = window.webkit?.messageHandlers?.pelvor;
    if (handler) return (current = webkitHost(handler));
  }
  return missingHost();
}

// Chosen at load, so that `__pelvorEmit` is in place before the window delivers its first event.
if (typeof window !== 'undefined') host();

// How the window loaded the page: 0 at its start, 1 again after the page's process had ended, 2
// after it ended a second time within a minute. The window says so in the address, which is set
// back to the plain page at once, so that the mark is read once.
export type ReloadMark = 0 | 1 | 2;

function take_reload_mark(): ReloadMark {
  if (typeof window === 'undefined') return 0;
  const address = new URL(window.location.href);
  const mark = address.searchParams.get('reloaded');
  if (mark === null) return 0;
  address.searchParams.delete('reloaded');
  try {
    window.history.replaceState(window.history.state, '', address.toString());
  } catch {
    // the mark stays in the address; it is still read only once
  }
  return mark === '2' ? 2 : 1;
}

export const reload_mark: ReloadMark = take_reload_mark();

// Test seam: forget the chosen host so the next call picks again.
export function resetHostForTests(): void {
  current = undefined;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return host().invoke(cmd, args) as Promise<T>;
}

export function listen<T = unknown>(event: string, cb: (payload: T) => void): Promise<UnlistenFn> {
  return host().listen(event, cb as (payload: unknown) => void);
}

export function assetUrl(path: string): string {
  return host().assetUrl(path);
}

export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return host().openDialog(options);
}

export function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  return host().saveDialog(options);
}

export function chooseApp(options: AppChooserOptions): Promise<string | null> {
  return host().chooseApp(options);
}

export function openUrl(url: string): Promise<void> {
  return host().openUrl(url);
}

export function onDragDrop(cb: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  return host().onDragDrop(cb);
}

export function storageKept(): boolean {
  return host().storageKept?.() ?? true;
}
