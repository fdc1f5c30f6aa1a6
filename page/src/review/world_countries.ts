// The world's countries, built once and shared by every map. They are built when the page is
// idle after its start, or by the first map drawn if that comes sooner: the first paint does not
// wait for them, and neither does the Overview.
import topology from 'virtual:world-topology';

import {
  build_country_index,
  photo_places,
  type CountryIndex,
  type LocatedPhoto,
  type PhotoPlaces,
} from './country_lookup';
import { build_world_countries, type WorldCountry } from './world_geometry';

let countries: WorldCountry[] | undefined;
let index: CountryIndex | undefined;

export function world_countries(): WorldCountry[] {
  countries ??= build_world_countries(topology);
  return countries;
}

export function world_country_index(): CountryIndex {
  index ??= build_country_index(world_countries());
  return index;
}

if (typeof window !== 'undefined') {
  const build = () => void world_country_index();
  if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(build, { timeout: 5000 });
  else window.setTimeout(build, 1000);
}

// The places of one photo list, kept while the list lives: returning to the Overview with the
// same view costs nothing.
const placesCache = new WeakMap<readonly LocatedPhoto[], PhotoPlaces>();

export function world_places(photos: readonly LocatedPhoto[]): PhotoPlaces {
  let places = placesCache.get(photos);
  if (!places) {
    places = photo_places(world_country_index(), photos);
    placesCache.set(photos, places);
  }
  return places;
}
