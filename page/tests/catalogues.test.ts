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
    expect(own.size).toBe(cjk ? 350 : 414);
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
      // Percents are formatted in the language's style by the code that shows them.
      expect(text, key).not.toContain('%');
      // French sets a narrow no-break space before ? : ; ! and inside « ».
      if (lang === 'fr') expect(text, key).not.toMatch(/[^\u202f][?:;!»]|«[^\u202f]/);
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
    ['fr', 'project.open.doneBody_other', '«\u202f{{name}}\u202f» — {{count}} photos.'],
    ['es', 'project.open.doneBody_other', '«{{name}}» — {{count}} fotos.'],
    ['de', 'project.open.doneBody_other', '„{{name}}“ — {{count}} Fotos.'],
    ['ja', 'project.open.doneBody_other', '「{{name}}」— {{count}} 枚。'],
    ['zh', 'project.open.doneBody_other', '“{{name}}” — {{count}} 张照片。'],
    ['en', 'group.similar', 'similar · ~{{p}}'],
    ['fr', 'group.similar', 'similaires · ~{{p}}'],
    ['es', 'group.similar', 'similares · ~{{p}}'],
    ['de', 'group.similar', 'ähnlich · ~{{p}}'],
    ['ja', 'group.similar', '類似 · 約{{p}}'],
    ['zh', 'group.similar', '相似 · 约{{p}}'],
    ['en', 'tagline', 'Duplicates and bad shots, spotted locally. Nothing else.'],
    ['fr', 'tagline', "Doublons et photos ratées, repérés en local. Rien d'autre."],
    ['es', 'tagline', 'Duplicados y fotos fallidas, detectados en local. Nada más.'],
    ['de', 'tagline', 'Duplikate und Fehlaufnahmen, lokal erkannt. Sonst nichts.'],
    ['ja', 'tagline', '重複写真と失敗写真を、ローカルで検出。それだけ。'],
    ['zh', 'tagline', '重复照片与废片，本地检测。仅此而已。'],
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
    ['zh', 'compare.fit', '适应窗口'],
    ['zh', 'tabs.duplicates', '重复照片'],
    ['ja', 'project.open.whereTo', '写真をどこに書き込みますか？'],
    // What the program does, as the steps below it tell: every photo read once, in the folders chosen.
    ['en', 'guide.intro', 'Finds duplicates and bad shots in one or more folders, and nothing leaves this computer.'],
    ['fr', 'guide.intro', 'Trouve les doublons et les photos ratées dans un ou plusieurs dossiers, et rien ne quitte cet ordinateur.'],
    ['es', 'guide.intro', 'Encuentra duplicados y fotos fallidas en una o varias carpetas, y nada sale de este ordenador.'],
    ['de', 'guide.intro', 'Findet Duplikate und Fehlaufnahmen in einem oder mehreren Ordnern, und nichts verlässt diesen Computer.'],
    ['ja', 'guide.intro', '1 つ以上のフォルダから重複写真と失敗写真を見つけます。何もこのコンピュータの外へ出ません。'],
    ['zh', 'guide.intro', '在一个或多个文件夹中查找重复照片和废片，任何内容都不会离开这台电脑。'],
    // The compared photos may be a group or the Gallery's picks.
    ['en', 'compare.photos_other', 'Comparing {{count}} photos'],
    ['de', 'compare.photos_other', '{{count}} Fotos im Vergleich'],
    ['zh', 'compare.photos_other', '正在比较 {{count}} 张照片'],
    // Unselecting, on the Gallery bar and on the Bad Shot tab alike.
    ['fr', 'blur.clear', 'Tout désélectionner'],
    ['fr', 'days.clear', 'Tout désélectionner'],
    ['es', 'blur.clear', 'Quitar selección'],
    ['es', 'days.clear', 'Quitar selección'],
    ['ja', 'blur.clear', '選択を解除'],
    ['ja', 'days.clear', '選択を解除'],
    ['fr', 'trash.restore', 'Restaurer'],
    ['fr', 'confirm.body_other', 'Vérifiez-les ci-dessous. {{size}} seront libérés une fois la corbeille vidée.'],
    ['fr', 'project.send.editor.note_other', 'Ouvre dans GIMP, darktable, RawTherapee… les {{count}} photos non floues que Pelvor propose de conserver.'],
    ['es', 'results.noneBody_other', 'Pelvor ha revisado {{count}} fotos: nada coincide con este umbral.'],
    ['es', 'compare.hintPlain', 'El zoom se aplica a todos los paneles a la vez. Flechas para moverse.'],
    ['es', 'stats.mapPhotos_other', '{{count}} fotos con ubicación'],
    ['es', 'project.send.editor.name', 'A un editor de fotos'],
    ['de', 'compare.hintPlain', 'Der Zoom gilt für alle Bereiche zugleich. Pfeiltasten zum Wechseln.'],
    ['de', 'group.trash_other', '{{count}} Fotos in den Papierkorb'],
    ['de', 'blur.trash_other', '{{count}} Fotos in den Papierkorb'],
    ['ja', 'viewer.actual', '等倍表示'],
    ['ja', 'badshot.overexposed', '露出過多'],
    ['zh', 'group.why.sharp', '最清晰'],
    ['zh', 'project.send.editor.name', '用修图软件打开'],
    ['zh', 'days.tab', '图库'],
  ];
  for (const [lang, key, text] of chosen) expect(texts(catalogues[lang]).get(key), `${lang} ${key}`).toBe(text);

  for (const lang of Object.keys(catalogues)) {
    const own = texts(catalogues[lang]);
    // The card's badge and the viewer's button name the kept photo's state with one word.
    expect(own.get('group.kept'), lang).toBe(own.get('viewer.kept'));
    // The slider and the group labels mark an approximate percent alike.
    expect(own.get('group.similar')!.endsWith(` · ${own.get('dup.about')}`), lang).toBe(true);
  }
  // The Chinese reasons follow "保留原因：" without a pronoun.
  for (const [key, text] of texts(zh)) if (key.startsWith('group.why.')) expect(text, key).not.toMatch(/^它/);

  // A word that names an idea another word already names in that language, or that the review
  // found wrong there; a key listed after it is where the word belongs.
  const drift: [string, RegExp, string?][] = [
    // keep: the keeper only; the trash is "the trash"; photos, not photographs; freed space: free
    ['en', /keep (it|them) out|\bto trash\b|photograph|reclaim/i],
    // keep: conserver; similarity: similarité; freed space: libérer; restore: restaurer; "effacer" reads as erasing
    ['fr', /\bgard|ressemblances?\b|récupérables? ·|Espace récupérable|Remettre en place|Effacer/i],
    // freed space: liberar; "borrar" reads as deleting; unselect: quitar; fotos, not fotografías
    ['es', /recuperables? ·|Espacio recuperable|Borrar|Anular|fotograf|revisó|ubicadas?\b|\bmueve/i],
    // freed space: frei werden; "dieses" after "another photo"; the zoom applies, it does not move
    ['de', /einsparbar|freigebbar|Anhalten|stattdessen dieses|bewegt alle|gemacht/i],
    // freed space: 解放; restoring is not exporting; the batch to move: 移動対象; no "you" nor "we"
    ['ja', /削減|書き出しますか|まとまり|クリア|あなた|私たち|露出オーバー|実際のピクセル/],
    // fit: 适应; the Gallery tab alone is 图库, the Photos library is 照片库
    ['zh', /适合/],
    ['zh', /图库/, 'days.tab'],
  ];
  for (const [lang, word, home] of drift) {
    for (const [key, text] of texts(catalogues[lang])) if (key !== home) expect(text, `${lang} ${key}`).not.toMatch(word);
  }
});

describe('texts that say what the program does', () => {
  // Per language: the words for bad shots and for three of their kinds, for the photos Pelvor
  // suggests keeping, and wording that would tell a user something else.
  const words: Record<string, {
    bad: RegExp[];
    suggested: RegExp;
    ownChoice: RegExp;
    merged: RegExp;
    oneFolder: RegExp;
    ongoing: RegExp;
  }> = {
    en: {
      bad: [/bad shots/, /eyes closed/, /too dark/, /too bright/],
      suggested: /suggests keeping/,
      ownChoice: /you are keeping|what to keep/,
      merged: /merg|includ|already/i,
      oneFolder: /\b(this|the|a) folder\b/i,
      ongoing: /currently/,
    },
    fr: {
      bad: [/photos ratées/, /yeux fermés/, /trop sombres/, /trop claires/],
      suggested: /propose de conserver/,
      ownChoice: /conservées|ce qu'il faut conserver/,
      merged: /fusion|inclu|déjà/i,
      oneFolder: /\b(ce|le|un) dossier\b/i,
      ongoing: /en cours/,
    },
    es: {
      bad: [/fotos fallidas/, /ojos cerrados/, /demasiado oscuras/, /demasiado claras/],
      suggested: /sugiere conservar/,
      ownChoice: /que conservas|qué conservar/,
      merged: /combin|inclu|\bya\b/i,
      oneFolder: /\b(esta|la|una) carpeta\b/i,
      ongoing: /se están/,
    },
    de: {
      bad: [/Fehlaufnahmen/, /geschlossene Augen/, /zu dunkel/, /zu hell/],
      suggested: /zum Behalten vorschlägt/,
      ownChoice: /du behältst|behalten werden soll/,
      merged: /zusammen|einbezieh|bereits/i,
      oneFolder: /\b(dieses|diesem|der|einen) Ordners?\b/,
      ongoing: /gerade/,
    },
    ja: {
      bad: [/失敗写真/, /目つむり/, /暗すぎ/, /明るすぎ/],
      suggested: /残すよう提案/,
      ownChoice: /残す写真|何を残すか|残すもの/,
      merged: /統合|含め|にも/,
      oneFolder: /このフォルダ/,
      ongoing: /スキャン中のフォルダ/,
    },
    zh: {
      bad: [/废片/, /闭眼/, /过暗/, /过亮/],
      suggested: /建议保留/,
      ownChoice: /你保留|要保留/,
      merged: /合并|包含|已在/,
      oneFolder: /此文件夹|该文件夹/,
      ongoing: /正在扫描/,
    },
  };
  const own = (lang: string, pattern: RegExp) => [...texts(catalogues[lang])].filter(([key]) => pattern.test(key));

  it.each(Object.keys(catalogues))('in %s', (lang) => {
    const w = words[lang];
    const text = (key: string) => texts(catalogues[lang]).get(key)!;

    // The search is for duplicates and every kind of bad shot, not blur alone.
    expect(text('tagline')).toMatch(w.bad[0]);
    for (const word of w.bad) expect(text('guide.scan.body')).toMatch(word);

    // Send and Export hand on each group's suggested photo, whatever the user chose.
    for (const [key, t] of own(lang, /^project\.(send\.editor\.note|send\.file\.note|export\.body)/)) {
      expect(t, key).toMatch(w.suggested);
      expect(t, key).not.toMatch(w.ownChoice);
    }

    // The findings-only file is the smallest; its size is the estimate's to say.
    expect(text('project.mode.project.note')).not.toMatch(/kilo|キロ|KB|kB/i);

    // Pictures photos are only shown beside the scan's, never added to it.
    for (const [key, t] of own(lang, /^days\.(include|including|merging|alsoIn|onlyIn)Photos/)) expect(t, key).not.toMatch(w.merged);

    // A scan takes one folder or several, and its Folders tab stays after it ends.
    for (const [key, t] of own(lang, /^(results\.noneBody|error\.scan$|stats\.make$|settings\.cache\.closes$|guide\.scan\.title$)/))
      expect(t, key).not.toMatch(w.oneFolder);
    expect(text('addFolders.intro')).not.toMatch(w.ongoing);
  });

  it('reads a damaged photo as damaged in Japanese, without a plural pronoun for one', () => {
    const text = texts(ja).get('results.unanalysed_other')!;
    expect(text).toContain('破損');
    expect(text).not.toContain('これら');
  });

  it('makes the French editor note a whole sentence', () => {
    for (const [key, t] of own('fr', /^project\.send\.editor\.note/)) expect(t, key).toMatch(/^Ouvre .+\.$/);
  });
});
