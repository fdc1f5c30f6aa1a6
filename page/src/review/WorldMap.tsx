import { useMemo } from 'react';

import type { Photo } from '../commands';
import { useTranslate } from '../common/i18n';
import { world_countries, world_places } from './world_countries';
import { MAP_VIEW_BOX } from './world_geometry';

// The countries where the photos were taken, filled; no interaction beyond the names as tooltips.
export function WorldMap({ photos }: { photos: readonly Photo[] }) {
  const { translate } = useTranslate();
  const places = useMemo(() => world_places(photos), [photos]);
  const visited = useMemo(() => new Set(places.visited), [places]);
  if (places.located === 0) return <p className="map-empty">{translate('stats.mapNone')}</p>;
  const caption =
    translate('stats.mapCountries', { count: places.visited.length }) +
    ' · ' +
    translate('stats.mapPhotos', { count: places.located });
  return (
    <div className="worldmap">
      <svg viewBox={MAP_VIEW_BOX} role="img" aria-label={caption}>
        {world_countries().map((country, i) =>
          visited.has(i) ? (
            <path key={i} className="country on" d={country.path}>
              <title>{country.name}</title>
            </path>
          ) : (
            <path key={i} className="country" d={country.path} />
          ),
        )}
      </svg>
      <p className="map-caption">{caption}</p>
    </div>
  );
}
