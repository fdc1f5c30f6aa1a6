// Whether a saved review opens again with the groups its scan made, on a set made by
// bench/real_photo_set.sh:
//   node bench/reopen_table.mjs SET [build/release/bin/pelvor-harness]
// Copies the set, scans its copies/ and originals/ through the harness, regroups at the page's
// default threshold (with the embedding model when it is beside the harness), saves the review
// four ways (findings only, findings under a password, with thumbnails, with the originals) and
// opens each again in a fresh data folder: the first three in place, the last restored into a new
// folder. Each reopened review is regrouped and compared with the scan's, group by group: the
// members (by file name), the suggested photo, its reason, the kind and the similarity, and the
// bytes that could be freed. Prints one row per review and every difference, the scan's reasons
// and the groups whose general hint a member beats on raw, pixels or sharpness score. Then deletes
// the originals, and after them their byte copies, and opens the findings again each time: which
// copy each group that held an original keeps, and why. Exits with 1 when any review differs or a
// hint is beaten. It measures no time, so a busy machine does not change what it prints.
import { cpSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { runHarness } from './harness_run.mjs';

if (!process.argv[2]) {
  console.error('usage: node bench/reopen_table.mjs SET [HARNESS]');
  process.exit(2);
}
const harness = resolve(process.argv[3] ?? 'build/release/bin/pelvor-harness');
const work = mkdtempSync(join(tmpdir(), 'reopen-'));
// A copy of the set, whose originals are deleted at the end.
const set = join(work, 'set');
cpSync(resolve(process.argv[2]), set, { recursive: true, preserveTimestamps: true });

// Runs the requests in a harness with data folders of its own; answers by id, and the events.
function run(home, requests) {
  const lines = runHarness(harness, home, requests);
  const answers = lines.filter((l) => l.id !== undefined).sort((a, b) => a.id - b.id);
  for (const a of answers) if (a.err !== undefined) throw new Error(`${requests[a.id - 1].cmd}: ${a.err}`);
  const refined = lines.some((l) => l.event === 'scan-progress' && l.payload.phase === 3);
  return { answers: answers.map((a) => a.ok), refined };
}

const regroup = { cmd: 'regroup', args: { threshold: 28, days: null, withPhotos: true } };
const save = (name, mode, password = null) => ({
  cmd: 'export_project',
  args: { dest: join(work, name), mode, threshold: 28, name: 'Reopen', password },
});
const open = (name, more = {}) => ({ cmd: 'import_project', args: { path: join(work, `${name}.pelvor`), ...more } });

// Each group by its members' names: the keeper, reason, kind and similarity.
function groups(answer) {
  const name = (i) => basename(answer.photos[i].path);
  const out = new Map();
  for (const g of answer.groups) {
    const members = g.indices.map(name).sort().join(' ');
    out.set(members, `${name(g.indices[g.suggested])} ${g.reason} ${g.kind} ${g.similarity}`);
  }
  return out;
}

function compare(label, scanned, reopened, summary) {
  const a = groups(scanned);
  const b = groups(reopened);
  const diffs = [];
  for (const [members, what] of a) {
    if (!b.has(members)) diffs.push(`  only after the scan: {${members}} ${what}`);
    else if (b.get(members) !== what) diffs.push(`  {${members}}: scan ${what}, reopened ${b.get(members)}`);
  }
  for (const [members, what] of b) if (!a.has(members)) diffs.push(`  only after the reopen: {${members}} ${what}`);
  const members = (x) => [...x.keys()].reduce((n, m) => n + m.split(' ').length, 0);
  const keepers = [...a].filter(([m, w]) => b.get(m)?.split(' ')[0] === w.split(' ')[0]).length;
  const same = diffs.length === 0 && scanned.reclaimable_bytes === reopened.reclaimable_bytes;
  console.log(
    `| ${label.padEnd(34)} | ${String(b.size).padStart(6)} | ${String(members(b)).padStart(7)} | ` +
      `${String(keepers).padStart(4)}/${String(a.size).padEnd(3)} | ${String(reopened.reclaimable_bytes).padStart(11)} | ` +
      `${summary.padEnd(28)} | ${same ? 'same' : 'DIFFERENT'} |`,
  );
  for (const d of diffs) console.log(d);
  return same;
}

try {
  const scanHome = join(work, 'scan');
  const scan = run(scanHome, [
    { cmd: 'scan_folder', args: { paths: [join(set, 'copies'), join(set, 'originals')] } },
    regroup,
    save('findings', 'project'),
    save('sealed', 'project', 'pass word'),
    save('thumbnails', 'thumbnails'),
    save('originals', 'originals'),
  ]);
  const scanned = scan.answers[1];
  const reopens = [
    ['findings only, in place', open('findings')],
    ['with a password, in place', open('sealed', { password: 'pass word' })],
    ['with thumbnails, in place', open('thumbnails')],
    ['with originals, restored elsewhere', open('originals', { restoreRoot: join(work, 'Restored') })],
  ];
  console.log(`${scan.answers[0]} photos; embedding review ${scan.refined ? 'ran' : 'did not run (no model)'}`);
  console.log('| review                             | groups | members | keepers  | freed bytes | import                       | groups   |');
  console.log('|------------------------------------|--------|---------|----------|-------------|------------------------------|----------|');
  const members = [...groups(scanned).keys()].reduce((n, m) => n + m.split(' ').length, 0);
  console.log(
    `| ${'scan'.padEnd(34)} | ${String(scanned.groups.length).padStart(6)} | ${String(members).padStart(7)} | ` +
      `${''.padEnd(8)} | ${String(scanned.reclaimable_bytes).padStart(11)} | ${''.padEnd(28)} |          |`,
  );
  let same = true;
  for (const [k, [label, request]] of reopens.entries()) {
    const reopened = run(join(work, `open-${k}`), [request, regroup]);
    const s = reopened.answers[0];
    const summary = `${s.resolved} found, ${s.missing} missing, ${s.restored} restored`;
    same = compare(label, scanned, reopened.answers[1], summary) && same;
  }

  // The reasons, and the groups that show the general hint while a member here beats the keeper on
  // one of the criteria it names.
  const reasons = {};
  let beaten = 0;
  for (const g of scanned.groups) {
    reasons[g.reason] = (reasons[g.reason] ?? 0) + 1;
    if (g.reason !== null) continue;
    const kept = scanned.photos[g.indices[g.suggested]];
    const pixels = (p) => p.width * p.height;
    if (g.indices.some((i) => {
      const p = scanned.photos[i];
      return (p.kind && !kept.kind) || pixels(p) > pixels(kept) || (p.blur ?? 0) > (kept.blur ?? 0);
    }))
      beaten += 1;
  }
  console.log(`reasons after the scan: ${JSON.stringify(reasons)}; general hint beaten in ${beaten} groups`);

  // Every original deleted, then their byte copies too: what each group that held one keeps instead.
  const original = (path) => basename(dirname(path)) === 'originals';
  const keptWithout = (label, k) => {
    const gone = run(join(work, `open-gone-${k}`), [open('findings'), regroup]);
    const answer = gone.answers[1];
    const kept = {};
    for (const g of answer.groups) {
      if (!g.indices.some((i) => original(answer.photos[i].path))) continue;
      const keeper = answer.photos[g.indices[g.suggested]];
      const stem = basename(keeper.path).replace(/\.[^.]*$/, '');
      const kind = original(keeper.path) ? 'original' : stem.slice(stem.lastIndexOf('-') + 1);
      const key = `${kind} (${g.reason})`;
      kept[key] = (kept[key] ?? 0) + 1;
    }
    console.log(`${label} (${gone.answers[0].missing} missing): kept ${JSON.stringify(kept)}`);
  };
  rmSync(join(set, 'originals'), { recursive: true });
  keptWithout('originals deleted', 1);
  for (const f of readdirSync(join(set, 'copies'))) if (f.endsWith('-exact.jpg')) rmSync(join(set, 'copies', f));
  keptWithout('originals and their byte copies deleted', 2);
  process.exitCode = same && beaten === 0 ? 0 : 1;
} finally {
  rmSync(work, { recursive: true, force: true });
}
