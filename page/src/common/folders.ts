// Telling apart files that share a name: two copies named IMG_0001.jpg, one under camera/ and one
// under backup/, look alike until their folders are shown beside them.

// The last piece of a path, whichever separator it uses; empty for a path ending in one.
export function file_name(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

// The folder of a path: everything before its last separator ("/" or "\"), the separator itself
// for a file at the root; empty for a bare name.
export function folder_of(path: string): string {
  const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return at < 0 ? '' : path.slice(0, Math.max(at, 1));
}

// The text, at most `max` characters long: a longer one keeps its start and its end, which
// tell folders apart best, around an ellipsis.
export function shorten_middle(text: string, max: number): string {
  const chars = [...text];
  if (chars.length <= max) return text;
  const tail = Math.ceil((max - 1) / 2);
  return chars.slice(0, max - 1 - tail).join('') + '…' + chars.slice(chars.length - tail).join('');
}

// The names (lower-cased, as a person reads them) that more than one of the files carries.
export function shared_names(files: Iterable<{ name: string; path: string }>): ReadonlySet<string> {
  const paths = new Map<string, string>();
  const shared = new Set<string>();
  for (const { name, path } of files) {
    const key = name.toLowerCase();
    const seen = paths.get(key);
    if (seen === undefined) paths.set(key, path);
    else if (seen !== path) shared.add(key);
  }
  return shared;
}

export const is_shared = (shared: ReadonlySet<string>, name: string) => shared.size > 0 && shared.has(name.toLowerCase());
