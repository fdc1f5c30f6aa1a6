// The page's preferences in the web view's local storage. Storage may refuse (a full disk, a
// locked profile): the page then works with its defaults and forgets the change at close.
export const LAST_FOLDERS_KEY = 'pelvor-last-folders';
export const SHARE_APP_KEY = 'pelvor-share-app';
export const GUIDE_SEEN_KEY = 'pelvor-guide-seen';

export function read_item(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function write_item(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // refused: the value lasts until the window closes
  }
}

export function remove_item(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    // refused: nothing to forget
  }
}

// The folders of the last scan. Anything but a JSON list of texts (a hand-edited or damaged
// value) counts as no folders rather than breaking the start.
export function parse_last_folders(text: string | null): string[] | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (Array.isArray(value) && value.every((v) => typeof v === 'string')) return value as string[];
  } catch {
    // not JSON
  }
  return null;
}
