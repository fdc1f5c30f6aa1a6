// What the page keeps of the files a scan could not read, and how it tells them: one line per
// reason, and only the files the scan listed are looked for among the photos.
import { describe, expect, it } from 'vitest';

import { as_unreadable, unreadable_lines, unreadable_paths } from '../../src/app/unreadable';

describe('files a scan could not read', () => {
  const files = as_unreadable([
    { path: '/p/empty.jpg', reason: 'damaged' },
    { path: '/p/moved.jpg', reason: 'gone' },
    { path: '/p/locked', reason: 'folder_no_permission' },
    { path: '/p/mine.jpg', reason: 'no_permission' },
    { path: '/p/caf\uFFFD.jpg', reason: 'name_not_text' },
    { path: '/p/huge.tif', reason: 'a reason still to come' },
    '/p/cut.jpg',
    { path: 7, reason: 'damaged' },
    null,
  ]);

  it('keeps every entry with a text path; a bare path, or an unknown reason, reads as damaged', () => {
    expect(files.map((f) => f.path)).toEqual(['/p/empty.jpg', '/p/moved.jpg', '/p/locked', '/p/mine.jpg', '/p/caf\uFFFD.jpg', '/p/huge.tif', '/p/cut.jpg']);
    expect(as_unreadable({ path: '/p/x.jpg' })).toEqual([]);
  });

  it('gives one line per reason, in a fixed order, each with its paths in the order told', () => {
    expect(unreadable_lines(files)).toEqual([
      { line: 'damaged', paths: ['/p/empty.jpg', '/p/huge.tif', '/p/cut.jpg'] },
      { line: 'gone', paths: ['/p/moved.jpg'] },
      { line: 'permission', paths: ['/p/mine.jpg'] },
      { line: 'folders', paths: ['/p/locked'] },
      { line: 'names', paths: ['/p/caf\uFFFD.jpg'] },
    ]);
    expect(unreadable_lines([])).toEqual([]);
  });

  it('looks for no folder, and no path shown for a name that is not text, among the photos', () => {
    expect([...unreadable_paths(files)].sort()).toEqual(['/p/cut.jpg', '/p/empty.jpg', '/p/huge.tif', '/p/mine.jpg', '/p/moved.jpg']);
  });
});
