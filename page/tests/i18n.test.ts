import { afterEach, describe, expect, it } from 'vitest';

import en from '../src/locales/en.json';
import { change_language, choose_start_language, i18n, translate } from '../src/common/i18n';

afterEach(() => {
  change_language('en');
  localStorage.clear();
});

function texts(tree: object, prefix = ''): [string, string][] {
  return Object.entries(tree).flatMap(([k, v]) =>
    typeof v === 'string' ? [[prefix + k, v] as [string, string]] : texts(v, `${prefix}${k}.`),
  );
}

describe('choose_start_language', () => {
  it.each([
    // stored value, system language, start language
    [null, 'de-AT', 'de'],
    [null, 'en-US', 'en'],
    ['ja', 'fr-FR', 'ja'],
    [null, 'zh-TW', 'zh'],
    [null, 'fr-CA', 'fr'],
    [null, 'pt-BR', 'en'],
    [null, undefined, 'en'],
    [null, '', 'en'],
    // A stored value is taken as it is, also one the page has no catalogue for...
    ['pt-BR', 'de-DE', 'pt-BR'],
    ['fr-CA', 'en-US', 'fr-CA'],
    // ...unless the platform could not format anything with it.
    ['not a tag!', 'de-DE', 'en'],
    ['', 'de-DE', 'en'],
    ['x-klingon', 'ja-JP', 'en'],
  ])('stored %j with the system in %j starts in %j', (stored, system, start) => {
    expect(choose_start_language(stored, system)).toBe(start);
  });
});

describe('translate in English', () => {
  it.each([
    ['scan.againMany', { count: 1 }, 'Scan 1 folder again'],
    ['scan.againMany', { count: 0 }, 'Scan 0 folders again'],
    ['settings.cache.files', { count: 0 }, '0 files'],
    ['settings.cache.files', { count: 1 }, '1 file'],
    ['toast.moved', { count: 1 }, '1 photo moved to the trash'],
    ['days.selected', { count: 1 }, '1 day selected'],
    // Counts are grouped as the language groups digits.
    ['results.summary', { count: 12345, size: '2.1 GB' }, '12,345 duplicate groups · 2.1 GB could be freed'],
    // Values go in as they are: markup stays text, and a value is never looked up again.
    ['scan.again', { name: '<b>2024</b> & {{count}} $t(tagline)' }, 'Scan <b>2024</b> & {{count}} $t(tagline) again'],
    // A value the call does not pass leaves its placeholder as written.
    ['scan.offlineAsk', { count: 3 }, '3 photos are in the cloud and not on this computer ({{size}}).'],
    ['group.title', undefined, 'Group {{n}} of {{total}}'],
    // A key with no text anywhere shows itself.
    ['nothing.here', undefined, 'nothing.here'],
  ])('%s with %j reads %j', (key, values, text) => {
    expect(translate(key as never, values)).toBe(text);
  });

  it('reads a language without a catalogue in English, whatever its plural rules, with its own digits', () => {
    change_language('pt-BR');
    expect(translate('toast.moved', { count: 1 })).toBe('1 photo moved to the trash');
    expect(translate('toast.moved', { count: 1000000 })).toBe('1.000.000 photos moved to the trash');
    expect(translate('tagline')).toBe(en.tagline);
  });
});

describe('resolution in every language', () => {
  it.each([
    // language, key, values, text
    ['en', 'settings.cache.files', { count: 0 }, '0 files'],
    // French takes its singular for 0 as well, and it shows the count.
    ['fr', 'settings.cache.files', { count: 0 }, '0 fichier'],
    ['fr', 'settings.cache.files', { count: 1 }, '1 fichier'],
    ['fr', 'settings.cache.files', { count: 2 }, '2 fichiers'],
    ['de', 'settings.cache.files', { count: 0 }, '0 Dateien'],
    ['es', 'settings.cache.files', { count: 1 }, '1 archivo'],
    // Japanese and Chinese have one text for every count.
    ['ja', 'settings.cache.files', { count: 0 }, '0 個のファイル'],
    ['ja', 'toast.moved', { count: 1 }, '1 枚をゴミ箱へ移動しました'],
    ['zh', 'scan.againMany', { count: 1 }, '重新扫描 1 个文件夹'],
    // French and Spanish call exact millions "many": their own plural text serves.
    ['fr', 'toast.moved', { count: 1000000 }, '1\u202f000\u202f000 photos mises à la corbeille'],
    ['es', 'toast.moved', { count: 2000000 }, '2.000.000 fotos movidas a la papelera'],
    ['de', 'toast.moved', { count: 1000000 }, '1.000.000 Fotos in den Papierkorb verschoben'],
    // A region reads its language; a language without a catalogue reads English.
    ['fr-CA', 'toast.moved', { count: 0 }, '0 photo mise à la corbeille'],
    ['zh-TW', 'tabs.duplicates', undefined, '重复照片'],
    ['pt-BR', 'tabs.duplicates', undefined, 'Duplicates'],
    // Values are inserted raw, missing ones stay as written, unknown keys show themselves.
    ['de', 'project.open.doneBody', { name: 'Urlaub <2024>', count: 12345 }, '„Urlaub <2024>“ — 12.345 Fotos.'],
    ['fr', 'scan.offlineAsk', { count: 3 }, '3 photos sont dans le cloud et absentes de cet ordinateur ({{size}}).'],
    ['ja', 'nothing.here', undefined, 'nothing.here'],
  ])('%s: %s with %j reads %j', (lang, key, values, text) => {
    change_language(lang);
    expect(translate(key as never, values)).toBe(text);
  });
});

describe('counted texts', () => {
  const plural = texts(en)
    .filter(([k]) => k.endsWith('_one'))
    .map(([k]) => k.replace(/_one$/, ''));

  it.each(['en', 'de', 'es', 'fr'])('in %s take the singular for one of anything', (lang) => {
    change_language(lang);
    const own = new Map(texts(i18n.getResourceBundle(lang, 'translation')));
    for (const key of plural) {
      expect(translate(key as never, { count: 1 }), key).toBe(own.get(`${key}_one`)!.replaceAll('{{count}}', '1'));
    }
  });

  it.each([
    // language, key, values, text
    ['en', 'days.photos', { count: 1 }, '1 photo'],
    ['de', 'days.photos', { count: 1 }, '1 Foto'],
    ['es', 'days.photos', { count: 1 }, '1 foto'],
    ['fr', 'days.photos', { count: 0 }, '0 photo'],
    ['en', 'days.photos', { count: 2 }, '2 photos'],
    ['en', 'days.narrowed', { count: 1 }, 'Narrowed to 1 day'],
    ['de', 'days.selected', { count: 1 }, '1 Tag ausgewählt'],
    ['es', 'days.selected', { count: 3 }, '3 días seleccionados'],
    ['en', 'scan.offlineAsk', { count: 1, size: '2 MB' }, '1 photo is in the cloud and not on this computer (2 MB).'],
    ['de', 'project.export.estimate', { count: 1, size: '4 kB' }, '1 Foto · etwa 4 kB'],
    ['es', 'project.export.doneBody', { count: 1, size: '4 kB' }, '1 foto, 4 kB.'],
    ['en', 'project.open.doneBody', { name: 'Trip', count: 1 }, '“Trip” — 1 photo.'],
    ['ja', 'days.photos', { count: 1 }, '1 枚'],
    ['zh', 'days.selected', { count: 1 }, '已选择 1 天'],
  ])('%s: %s with %j reads %j', (lang, key, values, text) => {
    change_language(lang);
    expect(translate(key as never, values)).toBe(text);
  });

  it.each(['fr', 'es'])('in %s take their own plural at exact millions, where the rules say "many"', (lang) => {
    change_language(lang);
    const own = new Map(texts(i18n.getResourceBundle(lang, 'translation')));
    const million = new Intl.NumberFormat(lang).format(1000000);
    for (const key of plural) {
      expect(translate(key as never, { count: 1000000 }), key).toBe(own.get(`${key}_other`)!.replaceAll('{{count}}', million));
    }
  });

  it.each([
    // Every number in a text in the language's own grouping; the count still picks the form.
    ['en', 'toast.moved', { count: 12345 }, '12,345 photos moved to the trash'],
    ['fr', 'toast.moved', { count: 12345 }, '12\u202f345 photos mises à la corbeille'],
    ['es', 'toast.moved', { count: 12345 }, '12.345 fotos movidas a la papelera'],
    ['de', 'toast.moved', { count: 12345 }, '12.345 Fotos in den Papierkorb verschoben'],
    ['ja', 'toast.moved', { count: 12345 }, '12,345 枚をゴミ箱へ移動しました'],
    ['zh', 'toast.moved', { count: 12345 }, '已将 12,345 张照片移到回收站'],
    ['de', 'group.title', { n: 1234, total: 56789 }, 'Gruppe 1.234 von 56.789'],
    ['en', 'scan.stalled', { done: 1500, total: 12000 }, 'Cloud storage stopped sending after 1,500 of 12,000. Try again later, or download the folder from the file manager.'],
    // Spanish groups from five digits on.
    ['es', 'toast.moved', { count: 1234 }, '1234 fotos movidas a la papelera'],
  ])('%s: %s with %j reads %j', (lang, key, values, text) => {
    change_language(lang);
    expect(translate(key as never, values)).toBe(text);
  });

  it.each([
    ['en', 'High confidence', 'Medium confidence'],
    ['fr', 'Indice de confiance élevé', 'Indice de confiance moyen'],
    ['es', 'Confianza alta', 'Confianza media'],
    ['de', 'Hohe Sicherheit', 'Mittlere Sicherheit'],
    ['ja', '信頼度：高', '信頼度：中'],
    ['zh', '置信度：高', '置信度：中'],
  ])('name a confidence level in one text each in %s', (lang, high, medium) => {
    change_language(lang);
    expect([translate('badshot.confidence.high'), translate('badshot.confidence.medium')]).toEqual([high, medium]);
  });
});

it('changes the language, marks the document and remembers the choice every time', () => {
  change_language('de');
  expect(i18n.language).toBe('de');
  expect(document.documentElement.lang).toBe('de');
  expect(localStorage.getItem('pelvor-lang')).toBe('de');
  localStorage.removeItem('pelvor-lang');
  change_language('de');
  expect(localStorage.getItem('pelvor-lang')).toBe('de');
});

describe('the English catalogue', () => {
  const all = texts(en);
  it('holds 350 keys, 64 of them plural with their two forms', () => {
    const keys = new Set(all.map(([k]) => k.replace(/_(one|other)$/, '')));
    expect(all.length).toBe(414);
    expect(keys.size).toBe(350);
    const plural = [...keys].filter((k) => all.some(([t]) => t === `${k}_one`));
    expect(plural.length).toBe(64);
    for (const k of plural) expect(all.some(([t]) => t === `${k}_other`)).toBe(true);
  });

  it('keeps its typography: a real ellipsis, no markup', () => {
    for (const [key, text] of all) {
      expect(text, key).not.toContain('...');
      expect(text, key).not.toMatch(/<[a-z/]/i);
    }
  });
});
