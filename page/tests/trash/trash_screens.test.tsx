import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { TrashBatch } from '../../src/commands';
import { format_bytes } from '../../src/common/format';
import { change_language, i18n } from '../../src/common/i18n';
import { EmptyTrashConfirm } from '../../src/trash/EmptyTrashConfirm';
import { TrashConfirm } from '../../src/trash/TrashConfirm';
import { TrashScreen } from '../../src/trash/TrashScreen';
import { UndoToast } from '../../src/trash/UndoToast';
import { click, key, mount } from '../support/mount';
import { photo } from '../browser/fixtures.mjs';

afterEach(() => {
  act(() => change_language('en'));
  localStorage.clear();
});

describe('the confirmation grid', () => {
  const photos = [
    photo('a.jpg', { size: 1_000_000 }),
    photo('b.jpg', { size: 2_000_000, thumb: null }),
    photo('c.jpg', { size: 500_000 }),
  ];
  function confirm(list = photos) {
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    const m = mount(<TrashConfirm photos={list} onCancel={onCancel} onConfirm={onConfirm} />);
    const texts = () => ({
      title: m.$('h2')!.textContent,
      label: m.$('[role=dialog]')!.getAttribute('aria-label'),
      body: m.$('.modal-sub')!.textContent,
      hint: m.$('.modal-hint')!.textContent,
      move: m.$('.btn-danger')!.textContent,
      disabled: (m.$('.btn-danger') as HTMLButtonElement).disabled,
    });
    return { ...m, onCancel, onConfirm, texts, cells: () => m.$$('.review-cell') };
  }

  it('shows the whole batch and moves what is left, in the given order, after photos are pulled out', () => {
    const c = confirm();
    expect(c.$('[role=dialog]')!.className).toBe('modal modal-wide');
    expect(document.activeElement!.textContent).toBe('Cancel');
    expect(c.texts()).toEqual({
      title: 'Move these 3 photos to the trash?',
      label: 'Move these 3 photos to the trash?',
      body: 'Review them below. 3.5 MB will be freed once you empty the trash.',
      hint: 'Click any photo to leave it out of this batch.',
      move: 'Move 3 photos',
      disabled: false,
    });
    const cell = c.cells()[1];
    expect(cell.title).toBe('/photos/b.jpg');
    expect(cell.querySelector('img')!.getAttribute('src')).toBe('asset://localhost/%2Fphotos%2Fb.jpg');
    expect([...cell.querySelectorAll('.mono')].map((e) => e.textContent)).toEqual(['b.jpg', '2 MB']);
    expect([cell.getAttribute('aria-pressed'), cell.querySelector('.review-mark')!.textContent]).toEqual(['true', '✕']);

    // Pulled out in the order c, a; a put back again.
    click(c.cells()[2]);
    click(c.cells()[0]);
    expect(c.cells().map((e) => e.className)).toEqual(['review-cell excluded', 'review-cell', 'review-cell excluded']);
    expect([c.cells()[0].getAttribute('aria-pressed'), c.cells()[0].querySelector('.review-mark')!.textContent]).toEqual([
      'false',
      '↺',
    ]);
    expect(c.texts()).toMatchObject({
      title: 'Move this photo to the trash?',
      body: 'Review it below. 2 MB will be freed once you empty the trash.',
      hint: '2 photos pulled out of this batch. Click them again to put them back.',
      move: 'Move 1 photo',
    });
    click(c.cells()[0]);
    expect(c.texts().hint).toBe('1 photo pulled out of this batch. Click it again to put it back.');
    click(c.$('.btn-danger'));
    expect(c.onConfirm).toHaveBeenCalledWith(['/photos/a.jpg', '/photos/b.jpg']);
    expect(c.onCancel).not.toHaveBeenCalled();
  });

  it.each([
    // With everything pulled out the count is 0: English has no text for it but the plural one,
    // French counts 0 as one.
    ['en', 'Move these 0 photos to the trash?', 'Move 0 photos', '3 photos pulled out of this batch. Click them again to put them back.'],
    ['fr', 'Mettre 0 photo à la corbeille\u202f?', 'Déplacer 0 photo', '3 photos retirées de ce lot. Cliquez à nouveau dessus pour les remettre.'],
  ])('with every photo pulled out (%s) Move is disabled', (lang, title, move, hint) => {
    act(() => change_language(lang));
    const c = confirm();
    for (const cell of c.cells()) click(cell);
    expect(c.texts()).toMatchObject({ title, move, hint, disabled: true });
    const size = format_bytes(0, lang);
    expect(c.texts().body).toBe(
      lang === 'en' ? `Review them below. ${size} will be freed once you empty the trash.` : `Vérifiez ci-dessous. ${size} seront libérés une fois la corbeille vidée.`,
    );
    click(c.$('.btn-danger'));
    expect(c.onConfirm).not.toHaveBeenCalled();
  });

  it('cancels on Escape, on the backdrop and with Cancel, moving nothing', () => {
    const c = confirm([photo('one.jpg')]);
    expect(c.texts()).toMatchObject({ title: 'Move this photo to the trash?', move: 'Move 1 photo' });
    key(window, 'Escape');
    click(c.$('.modal-overlay'));
    click(c.$('.btn-ghost'));
    expect(c.onCancel).toHaveBeenCalledTimes(3);
    expect(c.onConfirm).not.toHaveBeenCalled();
  });
});

it('the toast reports the move and offers Undo only with a batch to put back', () => {
  const onUndo = vi.fn();
  const onClose = vi.fn();
  const m = mount(<UndoToast count={3} onUndo={onUndo} onClose={onClose} />);
  expect(m.$('.toast')!.getAttribute('role')).toBe('status');
  expect(m.$('.toast')!.textContent).toBe('3 photos moved to the trashUndo');
  click(m.$('.toast-undo'));
  expect(onUndo).toHaveBeenCalledTimes(1);
  m.rerender(<UndoToast count={1} onClose={onClose} />);
  expect(m.$('.toast')!.textContent).toBe('1 photo moved to the trash');
  expect(m.$('.toast-close')).toBeNull();
});

it('the toast names the photos a move left behind, and why, until it is closed', () => {
  const onClose = vi.fn();
  const stayed = [
    { name: 'a.jpg', reason: 'gone' as const },
    { name: 'b.jpg', reason: 'missing' as const },
    { name: 'c.jpg', reason: 'changed' as const },
  ];
  const m = mount(<UndoToast count={1} onUndo={() => {}} stayed={stayed} onClose={onClose} />);
  expect(m.$('.toast')!.getAttribute('role')).toBe('alert');
  expect(m.$('.toast-body')!.textContent).toBe(
    '1 photo moved to the trash3 photos were not moved:a.jpg: no longer thereb.jpg: not on this computerc.jpg: changed since it was scanned',
  );
  expect(m.$('.toast-undo')).not.toBeNull();
  click(m.$('.toast-close'));
  expect(onClose).toHaveBeenCalledTimes(1);

  // Nothing moved: only what stayed.
  m.rerender(<UndoToast count={0} stayed={stayed.slice(0, 1)} onClose={onClose} />);
  expect(m.$('.toast-body')!.textContent).toBe('1 photo was not moved:a.jpg: no longer there');
});

it('the toast names a new version kept beside its photo and the photos whose file dates a disk did not keep, saying which', () => {
  const m = mount(
    <UndoToast
      count={2}
      onUndo={() => {}}
      keptAside={[{ name: 'IMG_1.jpg', keptAs: 'IMG_1 (2).jpg' }]}
      datesNotKept={['a.jpg', 'b.jpg']}
      onClose={() => {}}
    />,
  );
  expect(m.$('.toast')!.getAttribute('role')).toBe('alert');
  expect(m.$('.toast-body')!.textContent).toBe(
    '2 photos moved to the trashA different version of IMG_1.jpg, saved while it was being moved, was kept beside it as IMG_1 (2).jpg' +
      'The disk that holds the trash did not keep the file dates of these 2 photos:a.jpgb.jpg',
  );
  expect(m.$('.toast-undo')).not.toBeNull();
  m.rerender(<UndoToast count={0} datesNotKept={['a.jpg']} datesNotKeptOn="home" onClose={() => {}} />);
  expect(m.$('.toast-body')!.textContent).toBe('The disk that holds its folder did not keep the file date of this photo:a.jpg');
  act(() => change_language('de'));
  expect(m.$('.toast-body')!.textContent).toBe('Der Datenträger seines Ordners hat das Dateidatum dieses Fotos nicht behalten:a.jpg');
});

it('the toast says that a scan or a project opening is running, keeping the Undo it showed, until it is closed', () => {
  const onUndo = vi.fn();
  const onClose = vi.fn();
  const m = mount(<UndoToast count={2} onUndo={onUndo} busy onClose={onClose} />);
  expect(m.$('.toast')!.getAttribute('role')).toBe('alert');
  expect(m.$('.toast-body')!.textContent).toBe('A scan or a project opening is running. Try again when it ends.');
  click(m.$('.toast > .toast-undo'));
  expect(onUndo).toHaveBeenCalledTimes(1);
  click(m.$('.toast-close'));
  expect(onClose).toHaveBeenCalledTimes(1);
  m.rerender(<UndoToast count={0} busy onClose={onClose} />);
  expect(m.$('.toast-undo')).toBeNull();
});

// A failure is told as what it is, in the user's language; the system's own words are only a
// folded detail: a move that failed moved nothing (the Undo of the move before it, if any, stands
// apart) or left photos in the trash (their Undo), an Undo or a Put back names each photo it could
// not bring back, and a failed Empty says why.
describe('the toast after a failure', () => {
  const failed = (name: string | null, os: number | null, detail: string) => ({ name, os, detail });
  it.each([
    [
      'a move stopped at a photo',
      { count: 0, failure: failed('a.jpg', 13, '/p/a.jpg: Permission denied (os error 13)') },
      'Nothing was moved to the trash.a.jpg: access was deniedDetails/p/a.jpg: Permission denied (os error 13)',
    ],
    [
      'a move that names no photo, on a full disk, with the move before it',
      { count: 2, onUndo: () => {}, failure: failed(null, 28, 'No space left on device (os error 28)') },
      'Nothing was moved to the trash.Reason: the disk is fullDetailsNo space left on device (os error 28)Before that, 2 photos were moved to the trashUndo',
    ],
    [
      'a move that left photos in the trash',
      { count: 2, onUndo: () => {}, failure: { ...failed('c.jpg', 5, '/p/c.jpg: Input/output error (os error 5)'), inTrash: ['a.jpg', 'b.jpg'] } },
      'The move failed. 2 photos that had already moved could not go back; they are in the trash:a.jpgb.jpgThe move stopped at c.jpg: the disk reported an errorDetails/p/c.jpg: Input/output error (os error 5)',
    ],
    [
      'an Empty that failed: the trash folder refused',
      { count: 0, emptyFailed: 'Permission denied (os error 13)' },
      'The trash could not be emptied: Pelvor is not allowed to change its own trash folderDetailsPermission denied (os error 13)',
    ],
    [
      'an Empty that stopped after it had deleted photos for good',
      { count: 0, emptyFailed: 'Input/output error (os error 5)', emptied: 1 },
      'Only part of the trash was emptied: 1 photo was deleted for good. Emptying stopped: the disk reported an errorDetailsInput/output error (os error 5)',
    ],
    [
      'a move that failed at the trash folder itself',
      { count: 0, failure: failed(null, 13, 'Permission denied (os error 13)') },
      'Nothing was moved to the trash.Reason: Pelvor is not allowed to change its own trash folderDetailsPermission denied (os error 13)',
    ],
    [
      'an Undo that left photos',
      {
        count: 0,
        notBack: {
          photos: [
            { path: '/p/a.jpg', name: 'a.jpg', reason: 'occupied' as const },
            { path: '/p/b.jpg', name: 'b.jpg', reason: 'not_as_stored' as const },
            { path: '/p/c.jpg', name: 'c.jpg', reason: 'no_space' as const, detail: 'No space left on device (os error 28)' },
            { path: '/p/d.jpg', name: 'd.jpg', reason: 'failed' as const, detail: 'Read-only file system (os error 30)' },
            // Its folder cannot be made again: the photo is safe in the trash, not gone.
            { path: '/p/e/e.jpg', name: 'e.jpg', reason: 'no_folder' as const, detail: 'Not a directory (os error 20)' },
            { path: '/p/f/f.jpg', name: 'f.jpg', reason: 'failed' as const, detail: 'No such file or directory (os error 2)' },
          ],
        },
      },
      '6 photos could not be put back:a.jpg: another file now stands in its placeb.jpg: what the trash holds for it is not the photo it storedc.jpg: the disk is fullDetailsNo space left on device (os error 28)d.jpg: the disk is read-onlyDetailsRead-only file system (os error 30)' +
        'e.jpg: its folder could not be created again; the photo is still in the trashDetailsNot a directory (os error 20)' +
        'f.jpg: its folder could not be created again; the photo is still in the trashDetailsNo such file or directory (os error 2)',
    ],
    [
      'an Undo whose answer names no photo',
      { count: 0, notBack: { photos: [], unnamed: 'No such file or directory (os error 2)' } },
      'The photos could not be put back.DetailsNo such file or directory (os error 2)',
    ],
  ])('%s', (_, props, text) => {
    const onClose = vi.fn();
    const m = mount(<UndoToast {...props} onClose={onClose} />);
    expect(m.$('.toast')!.getAttribute('role')).toBe('alert');
    expect(m.$('.toast-body')!.textContent).toBe(text);
    // The system's words only folded away, never a line of the note.
    const shown = m.$('.toast-body')!.cloneNode(true) as HTMLElement;
    for (const folded of shown.querySelectorAll('details')) {
      expect((folded as HTMLDetailsElement).open).toBe(false);
      folded.remove();
    }
    expect(shown.textContent).not.toMatch(/os error|Permission|No space|directory/);
    // Undo is offered where it belongs to this note's photos, or kept apart for the move before.
    const inTrash = 'failure' in props && props.failure !== undefined && 'inTrash' in props.failure;
    expect(m.$('.toast > .toast-undo') !== null).toBe(inTrash);
    // Never the count of the move before as if it were this one's, and always a way to close it.
    expect(m.$('.toast-body > span')!.textContent).not.toMatch(/moved to the trash$/);
    click(m.$('.toast-close'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('speaks the user language', () => {
    act(() => change_language('de'));
    const m = mount(<UndoToast count={0} failure={failed('a.jpg', 28, 'x')} onClose={() => {}} />);
    expect(m.$('.toast-body')!.textContent).toBe('Es wurde nichts in den Papierkorb verschoben.a.jpg: der Datenträger ist vollDetailsx');
    m.rerender(<UndoToast count={0} notBack={{ photos: [{ path: '/p/a.jpg', name: 'a.jpg', reason: 'occupied' }] }} onClose={() => {}} />);
    expect(m.$('.toast-body')!.textContent).toBe('1 Foto konnte nicht zurückgelegt werden:a.jpg: an seiner Stelle liegt jetzt eine andere Datei');
  });
});

describe('the trash screen', () => {
  const batch = (id: string, when: number, names: string[], bytes: number): TrashBatch => ({
    batch_id: id,
    when,
    bytes,
    photos: names.map((name, i) => ({
      stored_path: `/trash/${id}/${i}_${name}`,
      preview: `/cache/${name}.jpg`,
      original: `/photos/${name}`,
      name,
      size: 0,
    })),
  });
  function screen(batches: TrashBatch[]) {
    const calls = { onRestore: vi.fn(), onEmpty: vi.fn(), onBack: vi.fn() };
    return { ...mount(<TrashScreen batches={batches} {...calls} />), ...calls };
  }

  it('lists each batch with its time, count, size and photos, and puts one back or empties all', () => {
    // 7 March 2026, 15:04 in the tests' zone (New York).
    const s = screen([batch('1772913840000', 1772913840000, ['a.jpg', 'b.jpg'], 3_000_000), batch('7', 7, [], 0)]);
    expect(s.$('main')!.className).toBe('results');
    expect(s.$$('.summary > *').map((e) => e.textContent)).toEqual(['2 photos in the trash · 3 MB', '', 'Empty the trash', 'Back to results']);
    expect(s.$$('.group-card .group-label').map((e) => e.textContent)).toEqual([
      'Mar 7, 2026, 3:04 PM · 2 photos · 3 MB',
      // An empty batch is still listed while the trash holds photos; time 7 is the epoch.
      'Dec 31, 1969, 7:00 PM · 0 photos · 0 byte',
    ]);
    const cells = s.$$('.group-card')[0].querySelectorAll('.blur-grid .cell');
    expect([...cells].map((c) => [c.getAttribute('title'), c.querySelector('img')!.getAttribute('alt'), c.querySelector('.score.mono')!.textContent])).toEqual([
      ['/photos/a.jpg', 'a.jpg', 'a.jpg'],
      ['/photos/b.jpg', 'b.jpg', 'b.jpg'],
    ]);
    expect(cells[0].querySelector('img')!.getAttribute('src')).toBe('asset://localhost/%2Fcache%2Fa.jpg.jpg');

    click(s.$$('.batch-head .btn-ghost')[1]);
    expect(s.onRestore).toHaveBeenCalledWith('7');
    click(s.$('.summary .btn-danger'));
    click(s.$('.summary .btn-ghost'));
    expect([s.onEmpty.mock.calls.length, s.onBack.mock.calls.length]).toEqual([1, 1]);
  });

  it.each([[[]], [[batch('1', 1, [], 0)]]])('with no photo (%#) shows the empty state once and no batch', (batches) => {
    const s = screen(batches);
    expect(s.$$('.summary > *').map((e) => e.textContent)).toEqual(['', '', 'Back to results']);
    expect(s.$('.empty')!.textContent).toBe('The trash is empty.Photos you move here stay recoverable until you empty it.');
    expect(s.$('main')!.textContent!.split('The trash is empty.').length - 1).toBe(1);
    expect(s.$('.group-card')).toBeNull();
  });

  it('writes dates, times and sizes in the interface language', () => {
    act(() => change_language('de'));
    const s = screen([batch('1', 1772913840000, ['a.jpg'], 1_500_000)]);
    expect(i18n.language).toBe('de');
    expect(s.$('.group-label')!.textContent).toBe('07.03.2026, 15:04 · 1 Foto · 1,5 MB');
  });
});

it('asks before emptying, with Cancel focused', () => {
  const onCancel = vi.fn();
  const onConfirm = vi.fn();
  const m = mount(<EmptyTrashConfirm count={4} size="12 MB" onCancel={onCancel} onConfirm={onConfirm} />);
  expect(m.$('[role=dialog]')!.className).toBe('modal');
  expect(m.$('[role=dialog]')!.getAttribute('aria-label')).toBe('Delete for good?');
  expect(m.$('.modal-sub')!.textContent).toBe('4 photos (12 MB) will be deleted permanently. This cannot be undone.');
  expect(document.activeElement!.textContent).toBe('Cancel');
  key(window, 'Escape');
  click(m.$('.btn-danger'));
  expect([onCancel.mock.calls.length, onConfirm.mock.calls.length]).toEqual([1, 1]);
});
