// Runs requests through pelvor-harness with its data folders under `home`, as the tables in this
// folder do: every line it printed, parsed (answers carry the request's id, counted from 1).
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';

export function runHarness(harness, home, requests) {
  const env = {
    ...process.env,
    TZ: 'UTC0',
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
  };
  const input = requests.map((r, k) => JSON.stringify({ id: k + 1, ...r })).join('\n') + '\n';
  const out = spawnSync(harness, ['run'], { input, env, maxBuffer: 1 << 30 });
  if (out.status !== 0) throw new Error(`harness failed: ${out.stderr}`);
  return out.stdout
    .toString()
    .split('\n')
    .filter((l) => l.startsWith('{'))
    .map((l) => JSON.parse(l));
}
