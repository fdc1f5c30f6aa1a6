// The world map's geometry: country shapes decoded from a quantised, delta-coded topology, rings
// cut where they jump across the antimeridian, and the point-in-country lookup. Everything here
// is computed once from the data; nothing depends on what is being shown.

// A position is (longitude, latitude) in degrees.
export type Position = readonly [number, number];

export interface TopologyGeometry {
  type: 'Polygon' | 'MultiPolygon';
  arcs: number[][] | number[][][];
  id?: string;
  properties: { name: string };
}

export interface WorldTopology {
  objects: { countries: { type: 'GeometryCollection'; geometries: TopologyGeometry[] } };
  arcs: number[][][];
  transform: { scale: [number, number]; translate: [number, number] };
}

export interface WorldCountry {
  name: string;
  // Every ring of every polygon, outer rings and holes alike, after stitching and splitting.
  rings: Position[][];
  // [west, south, east, north]
  bbox: [number, number, number, number];
  path: string;
}

// The drawn frame: an equirectangular view from 84 N to 58 S, 1000 units wide.
export const MAP_NORTH = 84;
export const MAP_SOUTH = -58;
const UNITS_PER_DEGREE = 1000 / 360;
export const MAP_VIEW_BOX = `0 0 1000 ${((MAP_NORTH - MAP_SOUTH) * UNITS_PER_DEGREE).toFixed(1)}`;

export function decoded_arcs(topology: WorldTopology): Position[][] {
  const [sx, sy] = topology.transform.scale;
  const [tx, ty] = topology.transform.translate;
  return topology.arcs.map((arc) => {
    let x = 0;
    let y = 0;
    return arc.map(([dx, dy]): Position => {
      x += dx;
      y += dy;
      return [x * sx + tx, y * sy + ty];
    });
  });
}

// Joins the arcs of one ring; each arc after the first starts where the previous one ended, so
// its first position is dropped. A negative index ~i walks arc i backwards.
export function stitch_ring(ring: readonly number[], arcs: readonly Position[][]): Position[] {
  const out: Position[] = [];
  ring.forEach((index, k) => {
    const arc = index < 0 ? [...arcs[~index]].reverse() : arcs[index];
    for (let i = k === 0 ? 0 : 1; i < arc.length; i += 1) out.push(arc[i]);
  });
  return out;
}

const jumps = (a: Position, b: Position) => Math.abs(a[0] - b[0]) > 180;

// Cuts a ring wherever two neighbours lie more than 180 degrees of longitude apart: such a side
// would otherwise be drawn, and tested, across the whole map.
export function split_ring(ring: readonly Position[]): Position[][] {
  const n0 = ring.length;
  const closed = n0 > 2 && ring[n0 - 1][0] === ring[0][0] && ring[n0 - 1][1] === ring[0][1];
  const work = closed ? ring.slice(0, -1) : ring;
  const n = work.length;
  let start = -1;
  for (let i = 0; i < n; i += 1) {
    if (jumps(work[(i - 1 + n) % n], work[i])) {
      start = i;
      break;
    }
  }
  if (start < 0) return [[...ring]];
  const rotated = [...work.slice(start), ...work.slice(0, start)];
  const pieces: Position[][] = [];
  let current: Position[] = [rotated[0]];
  for (let i = 1; i < n; i += 1) {
    if (jumps(rotated[i - 1], rotated[i])) {
      pieces.push(current);
      current = [];
    }
    current.push(rotated[i]);
  }
  pieces.push(current);
  return pieces.filter((p) => p.length >= 3);
}

function polygons_of(geometry: TopologyGeometry): number[][][] {
  return geometry.type === 'Polygon' ? [geometry.arcs as number[][]] : (geometry.arcs as number[][][]);
}

const point_text = ([lon, lat]: Position) =>
  `${((lon + 180) * UNITS_PER_DEGREE).toFixed(1)},${((MAP_NORTH - lat) * UNITS_PER_DEGREE).toFixed(1)}`;

export function build_world_countries(topology: WorldTopology): WorldCountry[] {
  const arcs = decoded_arcs(topology);
  return topology.objects.countries.geometries.map((geometry) => {
    const rings: Position[][] = [];
    for (const polygon of polygons_of(geometry)) {
      for (const ring of polygon) rings.push(...split_ring(stitch_ring(ring, arcs)));
    }
    const bbox: [number, number, number, number] = [180, 90, -180, -90];
    let path = '';
    for (const piece of rings) {
      piece.forEach((p, i) => {
        bbox[0] = Math.min(bbox[0], p[0]);
        bbox[1] = Math.min(bbox[1], p[1]);
        bbox[2] = Math.max(bbox[2], p[0]);
        bbox[3] = Math.max(bbox[3], p[1]);
        path += (i === 0 ? 'M' : 'L') + point_text(p);
      });
      path += 'Z';
    }
    return { name: geometry.properties.name, rings, bbox, path };
  });
}

// Even-odd over every piece of every polygon together, so a hole's ring flips the answer back.
// Each piece is closed by a side from its last position back to its first.
export function country_contains(country: WorldCountry, lon: number, lat: number): boolean {
  const [west, south, east, north] = country.bbox;
  if (lon < west || lon > east || lat < south || lat > north) return false;
  let inside = false;
  for (const piece of country.rings) {
    for (let i = 0, j = piece.length - 1; i < piece.length; j = i, i += 1) {
      const [xi, yi] = piece[i];
      const [xj, yj] = piece[j];
      if (yi > lat !== yj > lat && lon < ((xj - xi) * (lat - yi)) / (yj - yi) + xi) inside = !inside;
    }
  }
  return inside;
}
