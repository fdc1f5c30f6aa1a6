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
    expect(own.size).toBe(cjk ? 243 : 277);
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

  it('gives every text that shows a count the plural forms of its language', () => {
    // "{{count}} photos" in a single text would read "1 photos".
    for (const [key, text] of own) {
      if (!placeholders(text).has('count')) continue;
      expect(key, text).toMatch(cjk ? /_other$/ : /_(one|other)$/);
    }
  });

  it('names nothing that this computer does not have', () => {
    for (const [key, text] of own) {
      expect(text, key).not.toMatch(/iCloud|Finder|\bMac\b|Full Disk Access|System Settings/);
      // Editors that run here.
      expect(text, key).not.toMatch(/Lightroom|Capture One|Affinity/);
    }
  });
});

it('uses the texts the program quotes exactly', () => {
  const quoted: [string, string, string][] = [
    ['en', 'project.open.doneBody_other', '“{{name}}” — {{count}} photos.'],
    ['fr', 'project.open.doneBody_other', '« {{name}} » — {{count}} photos.'],
    ['es', 'project.open.doneBody_other', '«{{name}}» — {{count}} fotos.'],
    ['de', 'project.open.doneBody_other', '„{{name}}“ — {{count}} Fotos.'],
    ['ja', 'project.open.doneBody_other', '「{{name}}」— {{count}} 枚。'],
    ['zh', 'project.open.doneBody_other', '“{{name}}” — {{count}} 张照片。'],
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

it('uses the words the review chose, and one term per idea in each language', () => {
  const chosen: [string, string, string][] = [
    ['de', 'scan.cancel', 'Abbrechen'],
    ['es', 'blur.clear', 'Anular la selección'],
    ['es', 'days.clear', 'Quitar selección'],
    ['zh', 'compare.fit', '适应窗口'],
    ['zh', 'tabs.duplicates', '重复照片'],
    ['ja', 'project.open.whereTo', '写真をどこに書き込みますか？'],
  ];
  for (const [lang, key, text] of chosen) expect(texts(catalogues[lang]).get(key), `${lang} ${key}`).toBe(text);

  // A word that names an idea another word already names in that language.
  const drift: [string, RegExp][] = [
    ['fr', /\bgard|ressemblances?\b|récupérables? ·|Espace récupérable/i], // keep: conserver; similarity: similarité; freed space: libérer
    ['es', /recuperables? ·|Espacio recuperable|Borrar/], // freed space: liberar; "borrar" reads as deleting
    ['de', /freigebbar|Anhalten/i], // space that can be freed: einsparbar
    ['ja', /削減|書き出しますか/], // freed space: 解放; restoring is not exporting
    ['zh', /适合/], // fit: 适应
  ];
  for (const [lang, word] of drift) {
    for (const [key, text] of texts(catalogues[lang])) expect(text, `${lang} ${key}`).not.toMatch(word);
  }
});
