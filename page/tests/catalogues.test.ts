// The six catalogues hold the same keys with the same placeholders, in each language's own
// typography; texts that the program quotes exactly are checked word for word.
import { describe, expect, it } from 'vitest';

import de from '../src/locales/de.json';
import en from '../src/locales/en.json';
import es from '../src/locales/es.json';
import fr from '../src/locales/fr.json';
import ja from '../src/locales/ja.json';
import zh from '../src/locales/zh.json';

const catalogues: Record<string, object> = { en, fr, es, de, ja, zh };

function texts(tree: object, prefix = ''): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(tree)) {
    if (typeof v === 'string') out.set(prefix + k, v);
    else for (const [kk, vv] of texts(v, `${prefix}${k}.`)) out.set(kk, vv);
  }
  return out;
}

const placeholders = (text: string) => new Set([...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]));
const without = (set: Set<string>, name: string) => [...set].filter((n) => n !== name).sort();

const english = texts(en);
const englishPlain = [...english.keys()].filter((k) => !k.endsWith('_one'));

describe.each(Object.keys(catalogues))('the %s catalogue', (lang) => {
  const own = texts(catalogues[lang]);
  const cjk = lang === 'ja' || lang === 'zh';

  it('holds every key of English, plural keys in the forms of its language', () => {
    expect([...own.keys()].sort()).toEqual((cjk ? englishPlain : [...english.keys()]).sort());
    expect(own.size).toBe(cjk ? 235 : 261);
  });

  it('fills the same placeholders as English', () => {
    for (const [key, text] of own) {
      const mine = placeholders(text);
      if (key.endsWith('_one')) {
        // A singular may write its number out, but it needs every other value; in French it
        // also serves 0, so it must show the count whenever the plural does.
        const other = placeholders(english.get(key.replace(/_one$/, '_other'))!);
        expect(without(mine, 'count'), key).toEqual(without(other, 'count'));
        if (lang === 'fr') expect(mine.has('count'), key).toBe(other.has('count'));
      } else {
        expect([...mine].sort(), key).toEqual([...placeholders(english.get(key)!)].sort());
      }
      // Nothing but well-formed placeholders in braces.
      expect(text.replace(/\{\{\w+\}\}/g, ''), key).not.toMatch(/[{}]/);
    }
  });

  it('keeps its own typography', () => {
    for (const [key, text] of own) {
      expect(text, key).not.toContain('...');
      expect(text, key).not.toMatch(/<[a-z/!]/i);
      expect(text, key).not.toMatch(/\s$|^\s|\s\s/);
      if (['fr', 'es', 'de'].includes(lang)) expect(text, key).not.toMatch(/[^ ]%/);
      if (cjk) expect(text, key).not.toMatch(/[\u3040-\u30ff\u4e00-\u9fff][,.?!:;]/);
    }
  });

  it('names nothing that this computer does not have', () => {
    for (const [key, text] of own) expect(text, key).not.toMatch(/iCloud|Finder|\bMac\b|Full Disk Access|System Settings/);
  });
});

it('uses the texts the program quotes exactly', () => {
  const quoted: [string, string, string][] = [
    ['en', 'project.open.doneBody', '“{{name}}” — {{count}} photos.'],
    ['fr', 'project.open.doneBody', '« {{name}} » — {{count}} photos.'],
    ['es', 'project.open.doneBody', '«{{name}}» — {{count}} fotos.'],
    ['de', 'project.open.doneBody', '„{{name}}“ — {{count}} Fotos.'],
    ['ja', 'project.open.doneBody', '「{{name}}」— {{count}} 枚。'],
    ['zh', 'project.open.doneBody', '“{{name}}” — {{count}} 张照片。'],
    ['en', 'group.similar', 'similar · ~{{p}}%'],
    ['fr', 'group.similar', 'similaires · ~{{p}} %'],
    ['es', 'group.similar', 'similares · ~{{p}} %'],
    ['de', 'group.similar', 'ähnlich · ~{{p}} %'],
    ['ja', 'group.similar', '類似 · 約{{p}}%'],
    ['zh', 'group.similar', '相似 · 约{{p}}%'],
    ['en', 'tagline', 'Duplicates and blurry shots, spotted locally. Nothing else.'],
    ['fr', 'tagline', "Doublons et photos floues, repérés en local. Rien d'autre."],
    ['es', 'tagline', 'Duplicados y fotos borrosas, detectados en local. Nada más.'],
    ['de', 'tagline', 'Duplikate und unscharfe Fotos, lokal erkannt. Sonst nichts.'],
    ['ja', 'tagline', '重複写真とピンボケ写真を、ローカルで検出。それだけ。'],
    ['zh', 'tagline', '重复照片与模糊照片，本地检测。仅此而已。'],
    ['en', 'language', 'Language'],
    ['fr', 'language', 'Langue'],
    ['es', 'language', 'Idioma'],
    ['de', 'language', 'Sprache'],
    ['ja', 'language', '言語'],
    ['zh', 'language', '语言'],
    ['en', 'scan.againMany_one', 'Scan {{count}} folder again'],
    ['en', 'scan.againMany_other', 'Scan {{count}} folders again'],
    ['ja', 'scan.againMany_other', '{{count}} 個のフォルダを再度スキャン'],
    ['zh', 'scan.againMany_other', '重新扫描 {{count}} 个文件夹'],
    ['en', 'settings.cache.files_one', '1 file'],
    ['en', 'settings.cache.files_other', '{{count}} files'],
    ['ja', 'toast.moved_other', '{{count}} 枚をゴミ箱へ移動しました'],
  ];
  for (const [lang, key, text] of quoted) expect(texts(catalogues[lang]).get(key), `${lang} ${key}`).toBe(text);
});
