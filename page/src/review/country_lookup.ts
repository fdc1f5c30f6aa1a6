// Which country each photo was taken in. A library may hold a hundred thousand located photos, so
// the countries are packed once into flat arrays and two shortcuts keep the even-odd test short,
// both without changing its answer (those of `country_contains`):
// - a grid of 5-degree cells lists, per cell, the countries whose boxes reach it, in list order;
// - a piece whose bounding box does not hold the point is skipped: a closed piece crosses any
//   parallel an even number of times, so it cannot change the answer;
// - within a piece, only the sides whose latitudes reach the point's one-degree band are walked:
//   no other side can cross the point's parallel.
import type { Photo } from '../commands';
import type { WorldCountry } from './world_geometry';

export interface CountryIndex {
  // Per cell: where its countries start in `cellCountries`.
  cellStart: Uint32Array;
  cellCountries: Uint16Array;
  // Per country: [west, south, east, north] and its range of pieces.
  boxes: Float64Array;
  firstPiece: Uint32Array;
  // Per piece: [west, south, east, north] and its range in `coords` (in positions).
  pieceBoxes: Float64Array;
  pieceStart: Uint32Array;
  // Longitude and latitude of every position of every piece, one after the other.
  coords: Float64Array;
  // Per piece: its first band (whole degrees from 90 S) and where its bands start in `bandStart`.
  // Band b of a piece lists, in `sides`, the end positions of the sides that reach it.
  firstBand: Int32Array;
  pieceBands: Uint32Array;
  bandStart: Uint32Array;
  sides: Uint32Array;
}

const band_of = (lat: number) => Math.floor(lat + 90);

const CELL = 5;
const CELL_COLUMNS = 360 / CELL;
const CELL_ROWS = 180 / CELL;
// Cells are widened by a hair so that rounding at a cell's edge cannot drop a country.
const CELL_MARGIN = 1e-9;
const cell_of = (lon: number, lat: number) =>
  Math.min(CELL_ROWS - 1, Math.floor((lat + 90) / CELL)) * CELL_COLUMNS +
  Math.min(CELL_COLUMNS - 1, Math.floor((lon + 180) / CELL));

export function build_country_index(countries: readonly WorldCountry[]): CountryIndex {
  const pieces = countries.flatMap((c) => c.rings);
  const positions = pieces.reduce((n, p) => n + p.length, 0);
  const index: CountryIndex = {
    cellStart: new Uint32Array(CELL_COLUMNS * CELL_ROWS + 1),
    cellCountries: new Uint16Array(0),
    boxes: new Float64Array(countries.length * 4),
    firstPiece: new Uint32Array(countries.length + 1),
    pieceBoxes: new Float64Array(pieces.length * 4),
    pieceStart: new Uint32Array(pieces.length + 1),
    coords: new Float64Array(positions * 2),
    firstBand: new Int32Array(pieces.length),
    pieceBands: new Uint32Array(pieces.length + 1),
    bandStart: new Uint32Array(0),
    sides: new Uint32Array(0),
  };
  const bandStart: number[] = [];
  const sides: number[] = [];
  let piece = 0;
  let at = 0;
  countries.forEach((country, c) => {
    index.boxes.set(country.bbox, c * 4);
    index.firstPiece[c] = piece;
    for (const ring of country.rings) {
      const box = [180, 90, -180, -90];
      index.pieceStart[piece] = at;
      for (const [lon, lat] of ring) {
        box[0] = Math.min(box[0], lon);
        box[1] = Math.min(box[1], lat);
        box[2] = Math.max(box[2], lon);
        box[3] = Math.max(box[3], lat);
        index.coords[at * 2] = lon;
        index.coords[at * 2 + 1] = lat;
        at += 1;
      }
      index.pieceBoxes.set(box, piece * 4);
      // Each side (from the position before i to i) is listed in every band its latitudes reach.
      const start = index.pieceStart[piece];
      const first = band_of(box[1]);
      const bands: number[][] = Array.from({ length: band_of(box[3]) - first + 1 }, () => []);
      for (let i = start; i < at; i += 1) {
        const j = i === start ? at - 1 : i - 1;
        const yi = index.coords[i * 2 + 1];
        const yj = index.coords[j * 2 + 1];
        for (let b = band_of(Math.min(yi, yj)); b <= band_of(Math.max(yi, yj)); b += 1) bands[b - first].push(i);
      }
      index.firstBand[piece] = first;
      index.pieceBands[piece] = bandStart.length;
      for (const band of bands) {
        bandStart.push(sides.length);
        sides.push(...band);
      }
      bandStart.push(sides.length);
      piece += 1;
    }
  });
  index.firstPiece[countries.length] = piece;
  index.pieceStart[piece] = at;
  index.pieceBands[piece] = bandStart.length;
  const cellCountries: number[] = [];
  for (let cell = 0; cell < CELL_COLUMNS * CELL_ROWS; cell += 1) {
    index.cellStart[cell] = cellCountries.length;
    const west = (cell % CELL_COLUMNS) * CELL - 180 - CELL_MARGIN;
    const south = Math.floor(cell / CELL_COLUMNS) * CELL - 90 - CELL_MARGIN;
    const east = west + CELL + 2 * CELL_MARGIN;
    const north = south + CELL + 2 * CELL_MARGIN;
    for (let c = 0; c < countries.length; c += 1) {
      const b = c * 4;
      const { boxes } = index;
      const reaches = boxes[b] <= east && boxes[b + 2] >= west && boxes[b + 1] <= north && boxes[b + 3] >= south;
      if (reaches) cellCountries.push(c);
    }
  }
  index.cellStart[CELL_COLUMNS * CELL_ROWS] = cellCountries.length;
  index.cellCountries = Uint16Array.from(cellCountries);
  index.bandStart = Uint32Array.from(bandStart);
  index.sides = Uint32Array.from(sides);
  return index;
}

function contains(index: CountryIndex, c: number, lon: number, lat: number): boolean {
  const { pieceBoxes, pieceStart, coords, bandStart, sides } = index;
  let inside = false;
  for (let p = index.firstPiece[c]; p < index.firstPiece[c + 1]; p += 1) {
    const b = p * 4;
    if (lon < pieceBoxes[b] || lat < pieceBoxes[b + 1] || lon > pieceBoxes[b + 2] || lat > pieceBoxes[b + 3]) continue;
    const start = pieceStart[p];
    const end = pieceStart[p + 1];
    const band = index.pieceBands[p] + band_of(lat) - index.firstBand[p];
    for (let s = bandStart[band]; s < bandStart[band + 1]; s += 1) {
      const i = sides[s];
      const j = i === start ? end - 1 : i - 1;
      const xi = coords[i * 2];
      const yi = coords[i * 2 + 1];
      const xj = coords[j * 2];
      const yj = coords[j * 2 + 1];
      if (yi > lat !== yj > lat && lon < ((xj - xi) * (lat - yi)) / (yj - yi) + xi) inside = !inside;
    }
  }
  return inside;
}

// The first country, in list order, that holds the position; -1 when none does.
export function find_country(index: CountryIndex, lon: number, lat: number): number {
  // Every country lies within these bounds; so does every cell.
  if (!(lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90)) return -1;
  const { boxes, cellStart, cellCountries } = index;
  const cell = cell_of(lon, lat);
  for (let k = cellStart[cell]; k < cellStart[cell + 1]; k += 1) {
    const c = cellCountries[k];
    const b = c * 4;
    if (lon < boxes[b] || lat < boxes[b + 1] || lon > boxes[b + 2] || lat > boxes[b + 3]) continue;
    if (contains(index, c, lon, lat)) return c;
  }
  return -1;
}

export type LocatedPhoto = Pick<Photo, 'lat' | 'lon'>;

export interface PhotoPlaces {
  // Positions in the country list of the countries holding at least one photo, ascending.
  visited: number[];
  // Photos with a finite latitude and longitude, whether or not a country holds them.
  located: number;
}

export function photo_places(index: CountryIndex, photos: readonly LocatedPhoto[]): PhotoPlaces {
  const seen = new Uint8Array(index.firstPiece.length - 1);
  let located = 0;
  for (const { lat, lon } of photos) {
    if (typeof lat !== 'number' || typeof lon !== 'number' || !Number.isFinite(lat) || !Number.isFinite(lon)) continue;
    located += 1;
    const c = find_country(index, lon, lat);
    if (c >= 0) seen[c] = 1;
  }
  const visited: number[] = [];
  seen.forEach((v, c) => v && visited.push(c));
  return { visited, located };
}
