import { describe, expect, it, vi } from 'vitest';

import '../../src/common/i18n';
import type { BadShot, ScanResult } from '../../src/commands';
import { bad_shot_score, flagged_list, has_bad_shot, is_flagged, shown_entries } from '../../src/review/badshot';
import { BadShotFindings } from '../../src/review/BadShotFindings';
import { BadShotTab, type BadShotTabProps } from '../../src/review/BadShotTab';
import { click, key, mount } from '../support/mount';
import { photo } from '../browser/fixtures.mjs';

const bad = (name: string, bad_shot: BadShot | null) => photo(name, { bad_shot: bad_shot as BadShot });

describe('verdicts', () => {
  it.each([
    [{ blur: 0.5 }, true],
    [{ blur: 0.4999 }, false],
    [{ overexposed: 1 }, true],
    [{ closed_eyes: 0.5 }, true],
    [{ underexposed: 0.7, blur: 0.1 }, true],
    [{ closed_eyes: null as unknown as number, underexposed: 0.2 }, false],
    // Faces and their count are not verdicts of their own.
    [{ faces: 3, faces_closed: 2 }, false],
    [{}, false],
    [null, false],
  ])('%j flags: %s', (value, flagged) => {
    expect(has_bad_shot(value as BadShot | null)).toBe(flagged);
  });

  it('scores by the worst kind, a missing one as 0, and flags each kind apart', () => {
    const b: BadShot = { blur: 0.6, underexposed: 0.8, closed_eyes: 0.3 };
    expect(bad_shot_score(b)).toBe(0.8);
    expect(bad_shot_score(null)).toBe(0);
    expect([is_flagged(b, 'blur'), is_flagged(b, 'closedEyes'), is_flagged(b, 'underexposed')]).toEqual([true, false, true]);
  });

  it('lists worst first, keeps the view order among equals, and counts a photo in each of its kinds', () => {
    const photos = [
      bad('a', { blur: 0.6 }),
      bad('none', null),
      bad('b', { blur: 0.9, underexposed: 0.7 }),
      bad('c', { overexposed: 0.6 }),
      bad('empty', {}),
      bad('d', { closed_eyes: 0.95 }),
    ];
    const list = flagged_list(photos);
    expect(list.entries.map((e) => [e.photo.name, e.index])).toEqual([
      ['d', 5],
      ['b', 2],
      ['a', 0],
      ['c', 3],
    ]);
    expect(list.counts).toEqual({ all: 4, blur: 2, closedEyes: 1, underexposed: 1, overexposed: 1 });
    expect(shown_entries(list, 'blur').map((e) => e.photo.name)).toEqual(['b', 'a']);
  });
});

describe('findings', () => {
  it.each([
    [{ blur: 0.75 }, ['Blur', 'High confidence']],
    [{ blur: 0.7499 }, ['Blur', 'Medium confidence']],
    [{ closed_eyes: 0.875, faces_closed: 2 }, ['Closed eyes', '2 faces affected · 88%']],
    [{ closed_eyes: 0.5, faces_closed: 1 }, ['Closed eyes', '1 face affected · 50%']],
    // Without a face count the confidence wording stands.
    [{ closed_eyes: 0.9, faces_closed: 0 }, ['Closed eyes', 'High confidence']],
    [{ closed_eyes: 0.6 }, ['Closed eyes', 'Medium confidence']],
  ])('%j reads %j', (value, [label, detail]) => {
    const { $$ } = mount(<BadShotFindings bad={value} />);
    const rows = $$('.badshot-panel .badshot-finding');
    expect(rows.length).toBe(1);
    expect(rows[0].querySelector('strong')!.textContent).toBe(label);
    expect(rows[0].querySelector('.badshot-detail')!.textContent).toBe(detail);
    expect(rows[0].querySelector('svg')!.getAttribute('aria-hidden')).toBe('true');
  });

  it('lists the flagged kinds in their order, and draws nothing without one', () => {
    const { $$ } = mount(<BadShotFindings bad={{ overexposed: 0.6, blur: 0.55, underexposed: 0.1 }} />);
    expect($$('.badshot-finding strong').map((e) => e.textContent)).toEqual(['Blur', 'Overexposed']);
    expect(mount(<BadShotFindings bad={{ blur: 0.2 }} />).host.innerHTML).toBe('');
    expect(mount(<BadShotFindings bad={null} />).host.innerHTML).toBe('');
  });
});

describe('the tab', () => {
  const view: ScanResult = {
    photos: [
      bad('soft.jpg', { blur: 0.6 }),
      photo('fine.jpg'),
      bad('dark soft.jpg', { blur: 0.9, underexposed: 0.7 }),
      bad('bright.jpg', { overexposed: 0.8 }),
    ],
    groups: [],
    reclaimable_bytes: 0,
    total_files: 4,
  };

  function tab(props: Partial<BadShotTabProps> = {}) {
    const calls = {
      onToggle: vi.fn(),
      onSelectAll: vi.fn(),
      onClear: vi.fn(),
      onTrashSelected: vi.fn(),
      onExpand: vi.fn(),
    };
    const all = { view, selected: [], ...calls, ...props };
    const m = mount(<BadShotTab {...all} />);
    return { ...m, calls, show: (next: Partial<BadShotTabProps>) => m.rerender(<BadShotTab {...all} {...next} />) };
  }
  const filter = (m: ReturnType<typeof tab>, i: number) => m.$$('.badshot-filter')[i];

  it('shows the filters with their counts, the cells worst first, and their titles and badges', () => {
    const m = tab();
    expect(m.$('.badshot-filters')!.getAttribute('role')).toBe('tablist');
    expect(m.$('.badshot-filters')!.getAttribute('aria-label')).toBe('Bad Shot');
    expect(m.$$('.badshot-filter').map((b) => [b.textContent, (b as HTMLButtonElement).disabled])).toEqual([
      ['All3', false],
      ['Blur2', false],
      ['Closed eyes0', true],
      ['Underexposed1', false],
      ['Overexposed1', false],
    ]);
    expect(filter(m, 0).className).toBe('badshot-filter on');
    expect(filter(m, 0).getAttribute('aria-selected')).toBe('true');
    expect(m.$$('.blur-grid .cell').map((c) => c.title)).toEqual([
      'dark soft.jpg — Blur, Underexposed',
      'bright.jpg — Overexposed',
      'soft.jpg — Blur',
    ]);
    const first = m.$('.cell')!;
    expect(first.querySelector('img')!.getAttribute('src')).toBe('asset://localhost/%2Fcache%2Fpreviews%2Fdark%20soft.jpg.thumb.jpg');
    expect(first.querySelector('img')!.getAttribute('loading')).toBe('lazy');
    expect([...first.querySelectorAll('.badges .badge-flag')].map((b) => b.getAttribute('title'))).toEqual(['Blur', 'Underexposed']);
    expect(first.querySelector('.badges')!.getAttribute('aria-hidden')).toBe('true');
    // Nothing selected: no check, no "Clear selection", and the trash button waits.
    expect(m.$('.check')).toBeNull();
    expect(m.$$('.blur-actions button').map((b) => b.textContent)).toEqual(['Select all', 'Move 0 photos to the trash']);
    expect((m.$('.btn-danger') as HTMLButtonElement).disabled).toBe(true);
  });

  it('selects by photo index, under a filter only that filter, and counts the whole selection', () => {
    const m = tab();
    click(m.$$('.cell')[1]);
    expect(m.calls.onToggle).toHaveBeenLastCalledWith(3);

    click(filter(m, 1));
    expect(m.$$('.cell').map((c) => c.title.split(' — ')[0])).toEqual(['dark soft.jpg', 'soft.jpg']);
    click(m.$('.blur-actions .btn-ghost'));
    expect(m.calls.onSelectAll).toHaveBeenLastCalledWith([2, 0]);

    // A photo selected under another filter still counts and goes to the trash.
    m.show({ selected: [3, 2] });
    expect(m.$$('.cell').map((c) => c.className)).toEqual(['cell sel', 'cell']);
    expect(m.$('.cell.sel .check')!.textContent).toBe('✓');
    expect(m.$('.btn-danger')!.textContent).toBe('Move 2 photos to the trash');
    click(m.$('.btn-danger'));
    expect(m.calls.onTrashSelected).toHaveBeenCalledTimes(1);
    click(m.$$('.blur-actions .btn-ghost')[1]);
    expect(m.calls.onClear).toHaveBeenCalledTimes(1);
    m.show({ selected: [3] });
    expect(m.$('.btn-danger')!.textContent).toBe('Move 1 photo to the trash');
  });

  it('opens the viewer over the shown photos without touching the selection', () => {
    const m = tab();
    click(filter(m, 1));
    const expand = m.$$('.cell .expand')[1];
    expect([expand.getAttribute('role'), expand.getAttribute('tabindex'), expand.getAttribute('aria-label')]).toEqual([
      'button',
      '0',
      'View larger',
    ]);
    click(expand);
    expect(m.calls.onExpand).toHaveBeenLastCalledWith([2, 0], 1);
    key(m.$$('.cell .expand')[0], 'Enter');
    key(m.$$('.cell .expand')[0], ' ');
    expect(m.calls.onExpand).toHaveBeenCalledTimes(3);
    expect(m.calls.onExpand).toHaveBeenLastCalledWith([2, 0], 0);
    expect(m.calls.onToggle).not.toHaveBeenCalled();
  });

  it('keeps a filter whose photos went, disabled with an empty grid, and shows only a message without any', () => {
    const m = tab();
    click(filter(m, 4));
    m.show({ view: { ...view, photos: view.photos.slice(0, 3) } });
    expect(filter(m, 4).className).toBe('badshot-filter on');
    expect((filter(m, 4) as HTMLButtonElement).disabled).toBe(true);
    expect(m.$$('.cell')).toEqual([]);
    expect((m.$('.blur-actions .btn-ghost') as HTMLButtonElement).disabled).toBe(true);

    m.show({ view: { ...view, photos: [photo('fine.jpg'), bad('odd', null)] } });
    expect(m.host.innerHTML).toBe('<div class="empty"><h2>Nothing here looks like a bad shot.</h2></div>');
  });
});
