// The world map's country shapes come from the world-atlas package. Only what the map reads goes
// into the page: the countries object, the arcs and the transform. The land object, the type and
// the bounding box stay out, which keeps the embedded script smaller.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

import type { Plugin } from 'vite';

export const WORLD_TOPOLOGY_ID = 'virtual:world-topology';
const resolvedId = '\0' + WORLD_TOPOLOGY_ID;

interface Atlas {
  objects: { countries: unknown };
  arcs: unknown;
  transform: unknown;
}

export function trimmed_world_topology(): { objects: { countries: unknown }; arcs: unknown; transform: unknown } {
  const require = createRequire(import.meta.url);
  const file = require.resolve('world-atlas/countries-110m.json');
  const atlas = JSON.parse(readFileSync(file, 'utf8')) as Atlas;
  return { objects: { countries: atlas.objects.countries }, arcs: atlas.arcs, transform: atlas.transform };
}

export function worldTopology(): Plugin {
  return {
    name: 'pelvor-world-topology',
    resolveId(id) {
      return id === WORLD_TOPOLOGY_ID ? resolvedId : undefined;
    },
    load(id) {
      if (id !== resolvedId) return undefined;
      // JSON.parse of a string literal starts faster than an object literal of the same size.
      const text = JSON.stringify(trimmed_world_topology());
      return `export default JSON.parse(${JSON.stringify(text)});\n`;
    },
  };
}
