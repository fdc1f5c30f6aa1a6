// Records as the native side answers them, for the Vitest component tests.
import type { BadShot, Photo } from '../../src/commands';

export function photo(name: string, fields: Partial<Photo> = {}): Photo {
  return {
    path: `/photos/${name}`,
    name,
    size: 2_400_000,
    width: 4000,
    height: 3000,
    taken: 1714564800,
    blur: 2.5,
    preview: `/photos/${name}`,
    thumb: `/cache/${name}.thumb.jpg`,
    measurements: {},
    bad_shot: {},
    library: false,
    missing: false,
    lat: null,
    lon: null,
    preview_dims: null,
    format: 'JPG',
    device: null,
    colour: null,
    kind: null,
    ...fields,
  };
}

export const bad = (name: string, bad_shot: BadShot | null) => photo(name, { bad_shot: bad_shot as BadShot });
