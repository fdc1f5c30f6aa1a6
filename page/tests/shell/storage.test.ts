import { expect, it } from 'vitest';

import { folder_name } from '../../src/shell/HomeScreen';
import { parse_last_folders } from '../../src/shell/storage';
import { valid_position } from '../../src/shell/useReviewFlows';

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

it('accepts a keep position only inside its group', () => {
  const g = { indices: [4, 5, 6] };
  expect([0, 2].every((p) => valid_position(p, g))).toBe(true);
  for (const p of [-1, 3, 1.5, undefined, NaN]) expect(valid_position(p, g)).toBe(false);
});
