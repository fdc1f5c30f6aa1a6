// The interface language: the catalogues, how a key is looked up, and how the language is chosen,
// changed and remembered. Components call `useTranslate()` while rendering, so a change of
// language re-renders every mounted text in one go; code outside React calls `translate`.
import i18next, { type FormatterModule } from 'i18next';
import { initReactI18next, useTranslation } from 'react-i18next';

import { format_count } from './format';

import de from '../locales/de.json';
import en from '../locales/en.json';
import es from '../locales/es.json';
import fr from '../locales/fr.json';
import ja from '../locales/ja.json';
import zh from '../locales/zh.json';

export const interface_languages = [
  { code: 'en', label: 'English' },
  { code: 'fr', label: 'Français' },
  { code: 'es', label: 'Español' },
  { code: 'de', label: 'Deutsch' },
  { code: 'ja', label: '日本語' },
  { code: 'zh', label: '简体中文' },
] as const;

export type LanguageCode = (typeof interface_languages)[number]['code'];

// Every catalogue has the shape of the English one: a tree of texts (Japanese and Chinese hold
// only the `_other` form of a plural key).
export type Catalogue = typeof en;

const catalogues: Record<LanguageCode, object> = { en, fr, es, de, ja, zh };

// The dotted key of every text, plural keys by their bare name ("scan.againMany").
type StripPlural<K extends string> = K extends `${infer Base}_one` ? Base : K extends `${infer Base}_other` ? Base : K;
type KeysOf<T, Prefix extends string = ''> = {
  [K in keyof T & string]: T[K] extends string ? `${Prefix}${StripPlural<K>}` : KeysOf<T[K], `${Prefix}${K}.`>;
}[keyof T & string];
export type CatalogueKey = KeysOf<Catalogue>;

// Placeholder values; a number named `count` also picks the plural form.
export type TextValues = Record<string, string | number>;

export const LANGUAGE_KEY = 'pelvor-lang';

function stored_language(): string | null {
  try {
    return localStorage.getItem(LANGUAGE_KEY);
  } catch {
    return null;
  }
}

// Whether the platform's formatting can use the tag at all. A value it refuses would make every
// size and date on the page throw.
function usable_tag(tag: string): boolean {
  try {
    return Intl.getCanonicalLocales(tag).length === 1;
  } catch {
    return false;
  }
}

// The stored choice, whatever it is (as long as it is a usable tag); else the first interface
// language that the system's language begins with; else English.
export function choose_start_language(stored: string | null, system: string | undefined): string {
  if (stored !== null) return usable_tag(stored) ? stored : 'en';
  const wanted = (system ?? '').toLowerCase();
  return interface_languages.find((l) => wanted.startsWith(l.code))?.code ?? 'en';
}

// Every number a text shows is written in the language's own digits and grouping: "12,345 photos
// moved" in English, "12.345" in German, "12 345" in French. A count still picks its plural form
// by its value; texts are left as they are.
const numbers: FormatterModule = {
  type: 'formatter',
  init: () => {},
  add: () => {},
  addCached: () => {},
  format: (value, _format, lng) => (typeof value === 'number' && lng ? format_count(value, lng) : value),
};

export const i18n = i18next.createInstance();

const start = choose_start_language(stored_language(), typeof navigator === 'undefined' ? undefined : navigator.language);

void i18n.use(initReactI18next).use(numbers).init({
  resources: Object.fromEntries(Object.entries(catalogues).map(([code, texts]) => [code, { translation: texts }])),
  lng: start,
  fallbackLng: 'en',
  initAsync: false,
  // Keys are dotted paths only; a ":" in a key is not a namespace.
  nsSeparator: false,
  returnNull: false,
  // Values are inserted as they are: the page renders every text as a text node, never as markup.
  interpolation: { escapeValue: false, skipOnVariables: true, alwaysFormat: true },
  react: { useSuspense: false },
});

// French and Spanish call exact multiples of a million "many", a form no catalogue writes: their
// own plural reads right there ("1 000 000 photos"), where the lookup would fall through to
// English.
const plurals = i18n.services.pluralResolver;
const plural_suffix = plurals.getSuffix.bind(plurals);
plurals.getSuffix = (code: string, count: number, options?: object) => {
  const suffix: string = plural_suffix(code, count, options);
  return suffix === '_many' ? '_other' : suffix;
};

if (typeof document !== 'undefined') document.documentElement.lang = start;

export function current_language(): string {
  return i18n.language;
}

export function translate(key: CatalogueKey, values?: TextValues): string {
  return i18n.t(key, values);
}

// Makes `code` the interface language, stores it and marks the document with it, also when it is
// already the current one.
export function change_language(code: string): void {
  void i18n.changeLanguage(code);
  document.documentElement.lang = code;
  try {
    localStorage.setItem(LANGUAGE_KEY, code);
  } catch {
    // storage refused: the choice lasts until the window closes
  }
}

// For components: the lookup and the language code to format sizes, dates and counts with. The
// component re-renders whenever the language changes.
export function useTranslate(): { translate: typeof translate; language: string } {
  const { i18n: instance } = useTranslation();
  return { translate, language: instance.language };
}
