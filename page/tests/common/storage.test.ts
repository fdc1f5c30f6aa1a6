import { expect, it } from 'vitest';

import { folder_name } from '../../src/app/HomeScreen';
import { parse_last_folders } from '../../src/common/storage';

it('reads the last folders only from a JSON list of texts', () => {
  expect(parse_last_folders('["/a", "/b c"]')).toEqual(['/a', '/b c']);
  expect(parse_last_folders('[]')).toEqual([]);
  for (const bad of [null, 'not json', '"/a"', '{"0": "/a"}', '["/a", 3]', '[null]', 'null', '7']) {
    expect(parse_last_folders(bad)).toBeNull();
  }
});

it('names a folder by its last part, or its whole path when that part is empty', () => {
  expect(folder_name('C:\\Photos\\2024')).toBe('2024');
  expect(folder_name('/home/me/Pictures')).toBe('Pictures');
  expect(folder_name('/home/me/Pictures/')).toBe('/home/me/Pictures/');
  expect(folder_name('Photos')).toBe('Photos');
});
