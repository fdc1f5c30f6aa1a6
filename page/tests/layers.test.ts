// The page's folders stand in layers: app/ on top (the root, the flows, the layers over the page),
// then the screens' folders side by side, then common/ and the modules of the page's root (the
// host and its commands). A folder imports from its own files and from the layers below it, never
// from a folder beside or above it.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { expect, it } from 'vitest';

const src = resolve(__dirname, '../src');
const LAYER: Record<string, number> = { app: 3, review: 2, gallery: 2, trash: 2, dialogs: 2, common: 1, '': 0, locales: 0, styles: 0, fonts: 0 };

function files(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? files(join(dir, e.name)) : /\.(ts|tsx)$/.test(e.name) ? [join(dir, e.name)] : [],
  );
}

// The folder of `src` a path lies in: its first part, or '' for the root's own files.
const folder = (path: string) => {
  const parts = relative(src, path).split('/');
  return parts.length > 1 ? parts[0] : '';
};

it('no folder of the page imports from a folder beside or above it', () => {
  const wrong: string[] = [];
  for (const file of files(src)) {
    // The entry renders the root and may reach everything.
    if (relative(src, file) === 'main.tsx') continue;
    const from = folder(file);
    for (const [, target] of readFileSync(file, 'utf8').matchAll(/(?:from|import)\s*\(?\s*['"](\.{1,2}\/[^'"]+)['"]/g)) {
      const to = folder(resolve(dirname(file), target));
      expect(LAYER[to], `${target} in ${relative(src, file)}`).toBeDefined();
      if (to !== from && LAYER[to] >= LAYER[from]) wrong.push(`${relative(src, file)} imports ${target}`);
    }
  }
  expect(wrong).toEqual([]);
  expect(Object.keys(LAYER).filter((f) => f && !f.includes('.')).sort()).toEqual(
    readdirSync(src, { withFileTypes: true })
      .filter((e) => e.isDirectory())
      .map((e) => e.name)
      .sort(),
  );
});

// Two modules that import each other hold one idea split in two, or hold each other up.
it('no two modules of the page import each other', () => {
  const imports = new Map<string, Set<string>>();
  const resolved = (from: string, target: string) =>
    ['', '.ts', '.tsx'].map((ext) => resolve(dirname(from), target) + ext).find((p) => files(src).includes(p)) ?? target;
  for (const file of files(src)) {
    const targets = [...readFileSync(file, 'utf8').matchAll(/(?:from|import)\s*\(?\s*['"](\.{1,2}\/[^'"]+)['"]/g)];
    imports.set(file, new Set(targets.map(([, t]) => resolved(file, t))));
  }
  const pairs: string[] = [];
  for (const [a, to] of imports)
    for (const b of to) if (a < b && imports.get(b)?.has(a)) pairs.push(`${relative(src, a)} <-> ${relative(src, b)}`);
  expect(pairs).toEqual([]);
});
