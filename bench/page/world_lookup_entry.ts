// What the world-map benchmark runs inside Chromium: the page's own lookup code and data.
import topology from 'virtual:world-topology';

import { build_country_index, type LocatedPhoto } from '../../page/src/review/country_lookup';
import { world_country_index, world_places } from '../../page/src/review/world_countries';
import { build_world_countries } from '../../page/src/review/world_geometry';

export function build_geometry() {
  return build_country_index(build_world_countries(topology));
}

export function place_photos(photos: readonly LocatedPhoto[]) {
  return world_places(photos);
}

// The page builds the countries once, when it is idle after its start.
export function prepare() {
  world_country_index();
}
