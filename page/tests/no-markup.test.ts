// File and folder names reach the page from the disk and from project files: the page must only
// ever show them as text. This fails as soon as any source writes markup into the document.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';

const src = join(__dirname, '../src');
const sources = (dir: string): string[] =>
  readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) return sources(full);
    return /\.(ts|tsx)$/.test(name) ? [full] : [];
  });

it('writes no markup into the document anywhere in the page', () => {
  const files = sources(src);
  expect(files.length).toBeGreaterThan(5);
  const forbidden = /dangerouslySetInnerHTML|\.innerHTML\b|\.outerHTML\s*=|insertAdjacentHTML|document\.write|createContextualFragment|srcdoc/;
  const offenders = files.filter((f) => forbidden.test(readFileSync(f, 'utf8')));
  expect(offenders).toEqual([]);
});
