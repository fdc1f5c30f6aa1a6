// The country shapes of the world map, trimmed at build time (see tools/world_topology.ts).
declare module 'virtual:world-topology' {
  const topology: import('./world_geometry').WorldTopology;
  export default topology;
}
