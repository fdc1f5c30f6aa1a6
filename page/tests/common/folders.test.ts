// Folders shown beside files that share a name: which folder, how it is shortened, which names
// count as shared.
import { describe, expect, it } from 'vitest';

import { folder_of, shared_names, shorten_middle } from '../../src/common/folders';

describe('folders of same-named files', () => {
  it.each([
    ['/m/camera/IMG_0001.jpg', '/m/camera'],
    ['C:\\Photos\\backup\\IMG_0001.jpg', 'C:\\Photos\\backup'],
    ['/IMG_0001.jpg', '/'],
    ['IMG_0001.jpg', ''],
  ])('the folder of %s is %j', (path, folder) => expect(folder_of(path)).toBe(folder));

  it.each([
    ['/m/camera', 9, '/m/camera'],
    ['/home/me/Pictures/camera', 12, '/home…camera'],
    ['/写真/二〇二四年/カメラ', 8, '/写真…/カメラ'],
  ])('%s in %i characters reads %j', (text, max, shown) => {
    expect(shorten_middle(text, max)).toBe(shown);
    expect([...shorten_middle(text, max)].length).toBeLessThanOrEqual(max);
  });

  it('counts a name as shared by two paths, whatever its case, never by one path listed twice', () => {
    const shared = shared_names([
      { name: 'IMG_0001.jpg', path: '/a/IMG_0001.jpg' },
      { name: 'img_0001.JPG', path: '/b/img_0001.JPG' },
      { name: 'beach.jpg', path: '/a/beach.jpg' },
      { name: 'beach.jpg', path: '/a/beach.jpg' },
    ]);
    expect([...shared]).toEqual(['img_0001.jpg']);
  });
});
