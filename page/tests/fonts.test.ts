// The Japanese and Chinese fonts are subsets made from the catalogues: a text that brings a new
// character fails here until scripts/subset-cjk-fonts is run again.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';

import ja from '../src/locales/ja.json';
import zh from '../src/locales/zh.json';
import { interface_languages } from '../src/common/i18n';
import { woff2Characters } from './support/woff2';

const fonts = join(__dirname, '../src/fonts');

// The enlarge sign, quoted in the guide as the control shows it: neither Noto font has it, so in
// every language it comes from the system's fonts, as on the control itself.
const ICON_SIGNS = new Set(['⤢']);

function characters(tree: object): Set<string> {
  const out = new Set<string>();
  const walk = (node: unknown) => {
    if (typeof node === 'string') {
      for (const c of node.replace(/\{\{\w+\}\}/g, '')) if (!ICON_SIGNS.has(c)) out.add(c);
    } else {
      for (const v of Object.values(node as object)) walk(v);
    }
  };
  walk(tree);
  for (const { label } of interface_languages) for (const c of label) if (c.charCodeAt(0) > 0x2e80) out.add(c);
  return out;
}

it.each([
  ['ja', ja, 'noto-sans-jp'],
  ['zh', zh, 'noto-sans-sc'],
])('every character of the %s catalogue is in both weights of its font', (_lang, catalogue, font) => {
  const wanted = characters(catalogue);
  for (const weight of [400, 700]) {
    const mapped = woff2Characters(readFileSync(join(fonts, `${font}-${weight}.woff2`)));
    const missing = [...wanted].filter((c) => c !== ' ' && !mapped.has(c.codePointAt(0)!));
    expect(missing, `${font}-${weight}`).toEqual([]);
    // The whole kana and a few hundred characters in all: a subset, not the full font.
    expect(mapped.has(0x3042) && mapped.has(0x30f3)).toBe(true);
    expect(mapped.size).toBeLessThan(1000);
  }
});
