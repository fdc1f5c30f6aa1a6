import topology from 'virtual:world-topology';
import { describe, expect, test } from 'vitest';

import { find_country, photo_places } from '../../src/review/country_lookup';
import {
  world_countries as countries_of_world,
  world_country_index as index_of_world,
} from '../../src/review/world_countries';

const world_countries = countries_of_world();
const world_country_index = index_of_world();
import {
  build_world_countries,
  country_contains,
  decoded_arcs,
  MAP_VIEW_BOX,
  split_ring,
  stitch_ring,
  type Position,
  type WorldTopology,
} from '../../src/review/world_geometry';

const byName = (name: string) => world_countries.findIndex((c) => c.name === name);
const place = (lat: number, lon: number) => {
  const c = find_country(world_country_index, lon, lat);
  return c < 0 ? null : world_countries[c].name;
};

describe('the embedded topology', () => {
  test('carries only the countries, arcs and transform of the 110m data set', () => {
    expect(Object.keys(topology).sort()).toEqual(['arcs', 'objects', 'transform']);
    expect(Object.keys(topology.objects)).toEqual(['countries']);
    expect(topology.transform).toEqual({
      scale: [0.0036000360003600037, 0.0016925586033320105],
      translate: [-180, -85.60903777459771],
    });
    const geometries = topology.objects.countries.geometries;
    expect(geometries.length).toBe(177);
    expect(geometries.filter((g) => g.type === 'Polygon').length).toBe(148);
    expect(geometries.filter((g) => g.type === 'MultiPolygon').length).toBe(29);
    expect(geometries.filter((g) => g.id !== undefined).length).toBe(174);
    expect(geometries.filter((g) => g.id === undefined).map((g) => g.properties.name)).toEqual([
      'N. Cyprus',
      'Somaliland',
      'Kosovo',
    ]);
    expect(topology.arcs.length).toBe(595);
    expect(topology.arcs.reduce((n, a) => n + a.length, 0)).toBe(8246);
    expect([geometries[0].properties.name, geometries[176].properties.name]).toEqual(['Fiji', 'S. Sudan']);
  });

  test('decodes to countries in data-set order with the frame of the map', () => {
    expect(world_countries.length).toBe(177);
    expect(world_countries[0].name).toBe('Fiji');
    expect(MAP_VIEW_BOX).toBe('0 0 1000 394.4');
    // Split rings: one of Fiji, two of Russia, one of Antarctica; every other ring stays whole.
    const [fiji, russia, antarctica] = ['Fiji', 'Russia', 'Antarctica'].map((n) => world_countries[byName(n)]);
    expect(fiji.bbox[0]).toBe(-180);
    expect(fiji.bbox[2]).toBe(180);
    expect(russia.bbox[0]).toBe(-180);
    const arcs = decoded_arcs(topology);
    const split: string[] = [];
    for (const g of topology.objects.countries.geometries) {
      const polygons = g.type === 'Polygon' ? [g.arcs as number[][]] : (g.arcs as number[][][]);
      for (const ring of polygons.flat()) {
        const whole = stitch_ring(ring, arcs);
        if (split_ring(whole)[0].length !== whole.length) split.push(g.properties.name);
      }
    }
    expect(split).toEqual(['Fiji', 'Russia', 'Russia', 'Antarctica']);
    expect(antarctica.bbox[0]).toBe(-180);
    // Path text: one decimal, no blanks, one closed figure per piece.
    const argentina = world_countries[byName('Argentina')];
    expect(argentina.path).toMatch(/^(M\d+\.\d,-?\d+\.\d(L\d+\.\d,-?\d+\.\d)*Z)+$/);
    expect(argentina.path.split('Z').length - 1).toBe(argentina.rings.length);
  });
});

describe('ring building', () => {
  const arcs: Position[][] = [
    [
      [0, 0],
      [1, 0],
    ],
    [
      [1, 0],
      [1, 1],
      [0, 0],
    ],
  ];

  test('stitches arcs, dropping repeated joins and walking ~i backwards', () => {
    expect(stitch_ring([0, 1], arcs)).toEqual([
      [0, 0],
      [1, 0],
      [1, 1],
      [0, 0],
    ]);
    expect(stitch_ring([~1, ~0], arcs)).toEqual([
      [0, 0],
      [1, 1],
      [1, 0],
      [0, 0],
    ]);
  });

  test.each([
    {
      name: 'a ring without a jump stays whole with its closing position',
      ring: [[10, 0], [20, 0], [20, 10], [10, 0]],
      pieces: [[[10, 0], [20, 0], [20, 10], [10, 0]]],
    },
    {
      name: 'a ring across the antimeridian becomes one piece per side',
      ring: [[170, 0], [-170, 0], [-170, 10], [-175, 12], [170, 10], [175, 5], [170, 0]],
      pieces: [
        [[-170, 0], [-170, 10], [-175, 12]],
        [[170, 10], [175, 5], [170, 0]],
      ],
    },
    {
      name: 'pieces of fewer than three positions are dropped',
      ring: [[170, 0], [-170, 0], [-175, 5], [-170, 10], [175, 10], [170, 0]],
      pieces: [[[-170, 0], [-175, 5], [-170, 10]]],
    },
    {
      name: 'an open ring counts the jump from its last position to its first',
      ring: [[-170, 0], [-170, 10], [-175, 12], [170, 10], [175, 5], [170, 0]],
      pieces: [
        [[-170, 0], [-170, 10], [-175, 12]],
        [[170, 10], [175, 5], [170, 0]],
      ],
    },
  ] as { name: string; ring: Position[]; pieces: Position[][] }[])('$name', ({ ring, pieces }) => {
    expect(split_ring(ring)).toEqual(pieces);
  });

  test('a hole flips the even-odd answer back', () => {
    const topo: WorldTopology = {
      transform: { scale: [1, 1], translate: [0, 0] },
      arcs: [
        [[0, 0], [10, 0], [0, 10], [-10, 0], [0, -10]],
        [[3, 3], [4, 0], [0, 4], [-4, 0], [0, -4]],
      ],
      objects: {
        countries: {
          type: 'GeometryCollection',
          geometries: [{ type: 'Polygon', arcs: [[0], [1]], properties: { name: 'Ring' } }],
        },
      },
    };
    const [ring] = build_world_countries(topo);
    expect(ring.bbox).toEqual([0, 0, 10, 10]);
    expect([country_contains(ring, 1, 1), country_contains(ring, 5, 5), country_contains(ring, 9, 9)]).toEqual([
      true,
      false,
      true,
    ]);
    // The box test is inclusive, the ring test decides on the edge.
    expect(country_contains(ring, 10.5, 5)).toBe(false);
  });
});

describe('country lookup', () => {
  test.each([
    [-17.8, 178.0, 'Fiji'],
    [-16.1, -179.95, 'Fiji'],
    [64.7, 177.5, 'Russia'],
    [65.5, -172.0, 'Russia'],
    [-29.5, 28.2, 'Lesotho'],
    [-26.2, 28.0, 'South Africa'],
    [42.6, 20.9, 'Kosovo'],
    [48.85, 2.35, 'France'],
    [35.68, 139.69, 'Japan'],
    [-34.6, -58.4, 'Argentina'],
    [-80, 0, 'Antarctica'],
    [0, 0, null],
    [40.7, -74.0, null],
  ])('%f, %f lies in %s', (lat, lon, name) => {
    expect(place(lat, lon)).toBe(name);
  });

  test('agrees with the plain even-odd test of each country on a world grid', () => {
    const check = (lat: number, lon: number) => {
      const plain = world_countries.findIndex((c) => country_contains(c, lon, lat));
      expect(find_country(world_country_index, lon, lat), `${lat}, ${lon}`).toBe(plain);
    };
    for (let lat = -89.5; lat < 90; lat += 2.5) for (let lon = -179.9; lon < 180; lon += 3.1) check(lat, lon);
    // On the edges of the lookup's cells and bands, and on the antimeridian itself.
    for (let lat = -90; lat <= 90; lat += 5) for (let lon = -180; lon <= 180; lon += 5) check(lat, lon);
    for (const lat of [-16.1, -17, 65, 66.5, 71]) for (const lon of [-180, 180]) check(lat, lon);
    expect(find_country(world_country_index, 200, 10)).toBe(-1);
    // Some thousand points through both tests: a generous limit for a loaded machine.
  }, 60000);

  test('counts located photos and each visited country once', () => {
    const at = (lat: number | null, lon: number | null) => ({ lat, lon });
    const places = photo_places(world_country_index, [
      at(-17.8, 178.0),
      at(-16.1, -179.95),
      at(42.6, 20.9),
      at(42.6, 20.9),
      at(0, 0),
      at(12, null),
      at(null, 12),
      at(Number.NaN, 3),
    ]);
    expect(places).toEqual({ visited: [byName('Fiji'), byName('Kosovo')].sort((a, b) => a - b), located: 5 });
    expect(photo_places(world_country_index, [at(0, 0), at(-40, -30)])).toEqual({ visited: [], located: 2 });
  });
});
