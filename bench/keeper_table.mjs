// Which photo the groups suggest keeping, on a set made by bench/real_photo_set.sh:
//   node bench/keeper_table.mjs SET [build/release/bin/pelvor-harness]
// Scans SET/copies and SET/originals through the harness twice, the copies' folder walked first
// and then last, regroups at the page's default threshold and prints per order: the groups, how
// many hold an original, in how many the original or a lossless equal of it (byte copy, PNG,
// copy turned by its EXIF orientation) is suggested, and per kind of copy how often it was in a
// group with its original and how often it was suggested over it. Then, per kind of copy, the
// ratios of its sharpness score and focus to its original's (min, median, max), which the
// keeper's margins are chosen from.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { runHarness } from './harness_run.mjs';

const set = resolve(process.argv[2] ?? '');
if (!process.argv[2]) {
  console.error('usage: node bench/keeper_table.mjs SET [HARNESS]');
  process.exit(2);
}
const harness = resolve(process.argv[3] ?? 'build/release/bin/pelvor-harness');
const lossless = new Set(['exact', 'png', 'oriented']);

function regroup(paths) {
  const home = mkdtempSync(join(tmpdir(), 'keeper-'));
  try {
    const answers = runHarness(harness, home, [
      { cmd: 'scan_folder', args: { paths } },
      { cmd: 'regroup', args: { threshold: 28, days: null, withPhotos: true } },
    ]).filter((l) => l.id !== undefined);
    for (const a of answers) if (a.err !== undefined) throw new Error(`answer ${a.id}: ${a.err}`);
    return answers.find((a) => a.id === 2).ok;
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

// originals/STEM.jpg -> {stem, kind: 'original'}; copies/STEM-KIND.EXT -> {stem, kind}.
function identity(path) {
  const name = basename(path).replace(/\.[^.]*$/, '');
  if (basename(dirname(path)) === 'originals') return { stem: name, kind: 'original' };
  const dash = name.lastIndexOf('-');
  return { stem: name.slice(0, dash), kind: name.slice(dash + 1) };
}

function table(answer) {
  const who = answer.photos.map((p) => identity(p.path));
  const row = () => ({ together: 0, suggested: 0 });
  const kinds = new Map();
  const out = { groups: answer.groups.length, with_original: 0, equal_kept: 0, original_kept: 0, kinds, reasons: {} };
  for (const g of answer.groups) {
    const keeper = who[g.indices[g.suggested]];
    out.reasons[g.reason ?? 'null'] = (out.reasons[g.reason ?? 'null'] ?? 0) + 1;
    const original = g.indices.map((i) => who[i]).find((m) => m.kind === 'original');
    if (!original) continue;
    out.with_original += 1;
    const own = keeper.stem === original.stem;
    if (own && (keeper.kind === 'original' || lossless.has(keeper.kind))) out.equal_kept += 1;
    if (own && keeper.kind === 'original') out.original_kept += 1;
    for (const i of g.indices) {
      const m = who[i];
      if (m.kind === 'original' || m.stem !== original.stem) continue;
      if (!kinds.has(m.kind)) kinds.set(m.kind, row());
      kinds.get(m.kind).together += 1;
      if (m === keeper) kinds.get(m.kind).suggested += 1;
    }
  }
  return out;
}

function ratios(answer) {
  const byStem = new Map();
  for (const p of answer.photos) {
    const id = identity(p.path);
    if (id.kind === 'original') byStem.set(id.stem, p);
  }
  const found = new Map();
  for (const p of answer.photos) {
    const id = identity(p.path);
    const o = byStem.get(id.stem);
    if (id.kind === 'original' || !o) continue;
    if (!found.has(id.kind)) found.set(id.kind, { blur: [], focus: [] });
    const r = found.get(id.kind);
    if (p.blur != null && o.blur) r.blur.push(p.blur / o.blur);
    const f = p.measurements?.focus, of = o.measurements?.focus;
    if (f != null && of) r.focus.push(f / of);
  }
  return found;
}

const spread = (v) => {
  if (v.length === 0) return '-';
  const s = [...v].sort((a, b) => a - b);
  return `${s[0].toFixed(3)} ${s[Math.floor(s.length / 2)].toFixed(3)} ${s[s.length - 1].toFixed(3)}`;
};

const orders = [
  ['copies first', [join(set, 'copies'), join(set, 'originals')]],
  ['originals first', [join(set, 'originals'), join(set, 'copies')]],
];
let last;
for (const [label, paths] of orders) {
  last = regroup(paths);
  const t = table(last);
  console.log(`== ${label}: ${t.groups} groups, ${t.with_original} with an original; ` +
    `original or lossless equal suggested in ${t.equal_kept}, the original itself in ${t.original_kept}`);
  console.log(`   reasons: ${JSON.stringify(t.reasons)}`);
  console.log('   kind of copy   in a group with its original   suggested over it');
  for (const [kind, r] of [...t.kinds].sort()) console.log(`   ${kind.padEnd(14)} ${String(r.together).padStart(6)} ${String(r.suggested).padStart(30)}`);
}
console.log('== copy / original (min median max)');
console.log('   kind           blur                     focus');
for (const [kind, r] of [...ratios(last)].sort())
  console.log(`   ${kind.padEnd(14)} ${spread(r.blur).padEnd(24)} ${spread(r.focus)}`);
