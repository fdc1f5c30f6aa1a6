import { describe, expect, it, vi } from 'vitest';

import { DRAG_DROP_EVENT, assetUrlOf, webkitHost } from '../src/host';

// Each request's own name, which the page gives it, left out of what a test compares.
function unnamed(text: string): Record<string, unknown> {
  const { id, ...message } = JSON.parse(text) as Record<string, unknown>;
  expect(typeof id).toBe('string');
  return message;
}

// A stand-in for WebKit's message handler: answers each posted message with `reply(message)`.
function bridge(reply: (message: Record<string, unknown>) => unknown) {
  const posted: Record<string, unknown>[] = [];
  const handler = {
    postMessage: vi.fn(async (text: string) => {
      const message = unnamed(text);
      posted.push(message);
      return JSON.stringify(reply(message));
    }),
  };
  const win = {} as Window;
  return { host: webkitHost(handler, win), posted, win };
}

describe('invoke', () => {
  it('sends the command with its arguments and resolves with the answer', async () => {
    const { host, posted } = bridge(() => ({ ok: { photos: 3 } }));
    await expect(host.invoke('scan_folder', { paths: ['/a'] })).resolves.toEqual({ photos: 3 });
    expect(posted).toEqual([{ op: 'invoke', cmd: 'scan_folder', args: { paths: ['/a'] } }]);
  });

  it('resolves with null for a command that answers nothing', async () => {
    const { host } = bridge(() => ({ ok: null }));
    await expect(host.invoke('cancel_scan', {})).resolves.toBeNull();
  });

  it('rejects with the exact error text as a string', async () => {
    const { host } = bridge(() => ({ error: 'Command nope not found' }));
    await expect(host.invoke('nope', {})).rejects.toBe('Command nope not found');
  });

  it("waits for an answer the window gives later under the request's name, and takes only its own", async () => {
    const win = {} as Window;
    const names: string[] = [];
    const handler = {
      postMessage: vi.fn(async (text: string) => {
        names.push(JSON.parse(text).id);
        return '{"later":true}';
      }),
    };
    const host = webkitHost(handler, win);
    const first = host.invoke('scan_folder', {});
    const second = host.invoke('regroup', {});
    await vi.waitFor(() => expect(names).toHaveLength(2));
    expect(new Set(names).size).toBe(2);
    // A name this page never gave (an answer meant for the page before a reload) is dropped.
    win.__pelvorAnswer!('elsewhere-1', '{"ok":"stale"}');
    win.__pelvorAnswer!(names[1], '{"error":"busy"}');
    win.__pelvorAnswer!(names[0], '{"ok":{"photos":2}}');
    await expect(first).resolves.toEqual({ photos: 2 });
    await expect(second).rejects.toBe('busy');
    // A page loaded again names its requests anew.
    const again = webkitHost(handler, {} as Window);
    void again.invoke('app_version', {});
    await vi.waitFor(() => expect(names).toHaveLength(3));
    expect(names.slice(0, 2)).not.toContain(names[2]);
  });

  it('takes a large answer that the window handed over beside its reply', async () => {
    const win = {} as Window;
    const handler = {
      postMessage: vi.fn(async () => {
        win.__pelvorDeliver!(7, { ok: { photos: [1, 2] } });
        return '{"delivered":7}';
      }),
    };
    const host = webkitHost(handler, win);
    await expect(host.invoke('regroup', {})).resolves.toEqual({ photos: [1, 2] });
    // Each answer is taken once: a reply naming it again finds nothing.
    handler.postMessage.mockResolvedValueOnce('{"delivered":7}');
    await expect(host.invoke('regroup', {})).rejects.toBe('the answer did not arrive');
  });

  it('names the document that asks in every request', async () => {
    const posted: unknown[] = [];
    const handler = {
      postMessage: vi.fn(async (text: string) => {
        posted.push(unnamed(text));
        return '{"ok":null}';
      }),
    };
    const host = webkitHost(handler, { __pelvorDocument: 42 } as Window);
    await host.invoke('app_version', {});
    await host.openUrl('https://example.org/');
    expect(posted).toEqual([
      { op: 'invoke', cmd: 'app_version', args: {}, doc: 42 },
      { op: 'open_url', url: 'https://example.org/', doc: 42 },
    ]);
  });

  it('turns a transport failure into its message text', async () => {
    const handler = { postMessage: async () => Promise.reject(new Error('gone')) };
    await expect(webkitHost(handler, {} as Window).invoke('x', {})).rejects.toBe('gone');
  });
});

describe('events', () => {
  it('delivers parsed payloads to listeners of that name until they unlisten', async () => {
    const { host, win } = bridge(() => ({ ok: null }));
    const seen: unknown[] = [];
    const other = vi.fn();
    const unlisten = await host.listen('scan-progress', (p) => seen.push(p));
    await host.listen('scan-skipped', other);

    win.__pelvorEmit!('scan-progress', '{"done":1,"total":4,"phase":2}');
    unlisten();
    win.__pelvorEmit!('scan-progress', '{"done":2,"total":4,"phase":2}');

    expect(seen).toEqual([{ done: 1, total: 4, phase: 2 }]);
    expect(other).not.toHaveBeenCalled();
  });

  it('keeps delivering to the others when one listener throws or unlistens itself', async () => {
    const { host, win } = bridge(() => ({ ok: null }));
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const later = vi.fn();
    await host.listen('e', () => {
      throw new Error('boom');
    });
    const selfRemoving = await host.listen('e', () => selfRemoving());
    await host.listen('e', later);

    win.__pelvorEmit!('e', '7');
    win.__pelvorEmit!('e', '8');

    expect(later.mock.calls).toEqual([[7], [8]]);
    spy.mockRestore();
  });

  it('reports drags through the drag-and-drop subscription', async () => {
    const { host, win } = bridge(() => ({ ok: null }));
    const drops: unknown[] = [];
    await host.onDragDrop((e) => drops.push(e));
    win.__pelvorEmit!(DRAG_DROP_EVENT, '{"type":"drop","paths":["/x"],"position":{"x":1,"y":2}}');
    expect(drops).toEqual([{ type: 'drop', paths: ['/x'], position: { x: 1, y: 2 } }]);
  });
});

describe('platform operations', () => {
  it('passes dialog options and the opener address to the window', async () => {
    const { host, posted } = bridge((m) => ({
      ok: m.op === 'open_dialog' ? ['/p/a', '/p/b'] : m.op === 'choose_app' ? 'org.gimp.GIMP.desktop' : null,
    }));
    const options = { directory: true, multiple: true, title: 'Pick', filters: [{ name: 'P', extensions: ['pelvor'] }] };
    await expect(host.openDialog(options)).resolves.toEqual(['/p/a', '/p/b']);
    await expect(host.saveDialog({ defaultPath: 'x.pelvor' })).resolves.toBeNull();
    await expect(host.chooseApp({ title: 'Choose an application' })).resolves.toBe('org.gimp.GIMP.desktop');
    await host.openUrl('https://example.org/');
    expect(posted).toEqual([
      { op: 'open_dialog', options },
      { op: 'save_dialog', options: { defaultPath: 'x.pelvor' } },
      { op: 'choose_app', options: { title: 'Choose an application' } },
      { op: 'open_url', url: 'https://example.org/' },
    ]);
  });

  it('rejects an opener refusal with its text', async () => {
    const { host } = bridge(() => ({ error: 'scheme not allowed' }));
    await expect(host.openUrl('file:///etc/passwd')).rejects.toBe('scheme not allowed');
  });

  it.each([
    ['/home/a/photo.jpg', 'asset://localhost/%2Fhome%2Fa%2Fphoto.jpg'],
    ['/tmp/a b#c?d%.jpg', 'asset://localhost/%2Ftmp%2Fa%20b%23c%3Fd%25.jpg'],
    ['/Bilder/été.png', 'asset://localhost/%2FBilder%2F%C3%A9t%C3%A9.png'],
  ])('asset URL of %s', (path, url) => {
    expect(assetUrlOf(path)).toBe(url);
  });
});
