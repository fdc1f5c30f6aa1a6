// The Gallery's flows: the day selection that narrows the view, the day grid of a day or a colour
// card, and the Pictures folder's photos of the scanned days.
import { include_photos_in_scan, photos_day_detail, photos_days, type Photo, type UnreadableFile } from '../commands';
import { format_day_title, local_day_key } from '../common/format';
import { current_language, translate } from '../common/i18n';
import type { ColourKey } from '../gallery/colours';
import type { Flow } from './store';
import { unreadable_paths } from './unreadable';
import { regroup_or_say } from './view_flow';

export function toggle_day(flow: Flow, key: string): Promise<void> {
  const selected = flow.get().selectedDays;
  const next = selected.includes(key) ? selected.filter((k) => k !== key) : [...selected, key];
  flow.dispatch({ type: 'selectedDays', days: next });
  return regroup_or_say(flow, next);
}

export function clear_days(flow: Flow): Promise<void> {
  flow.dispatch({ type: 'selectedDays', days: [] });
  return regroup_or_say(flow, []);
}

// The photos the Gallery shows of the view: all but those the scan could not read, which have
// nothing to show; the very same list when there are none.
export function readable_photos(photos: Photo[], unreadable: readonly UnreadableFile[]): Photo[] {
  const left = unreadable_paths(unreadable);
  if (left.size === 0) return photos;
  return photos.filter((p) => !left.has(p.path));
}

// The day grid of one day: the view's photos of that day, then the Pictures folder's; `picks`, the
// photos already picked in it.
export async function open_day(flow: Flow, key: string, picks: string[] = []): Promise<void> {
  const { view, pictures, unanalysed } = flow.get();
  // The undated card's empty key names no day, so it has no title and no photos to list:
  // nothing opens. A key that cannot be read as a date gives no title either.
  if (!view || key === '') return;
  const title = format_day_title(key, current_language());
  if (!title) return;
  const scanned = readable_photos(view.photos, unanalysed).filter((p) => local_day_key(p.taken) === key);
  let fromPictures: Photo[] = [];
  if (pictures.folder !== null && pictures.days.some((d) => d.key === key)) {
    fromPictures = await photos_day_detail({ libraryPath: pictures.folder, date: key }).catch((): Photo[] => []);
  }
  const all = [...scanned, ...fromPictures];
  if (all.length === 0) return;
  flow.dispatch({ type: 'close', kind: 'viewer' });
  // The Pictures folder's photos were read for the day, never judged against a scan.
  const unjudged = fromPictures.map((p) => p.path);
  flow.dispatch({
    type: 'open',
    overlay: { kind: 'dayGrid', title, photos: all, colourSorted: false, source: { day: key }, picks, unjudged },
  });
}

// The day grid of one colour card.
export function open_colour(flow: Flow, key: ColourKey, photos: Photo[], picks: string[] = []): void {
  const title = translate(`colours.${key}`);
  flow.dispatch({ type: 'open', overlay: { kind: 'dayGrid', title, photos, colourSorted: true, source: { colour: key }, picks } });
}

// The Pictures folder's photos of the scanned days, added to the scan.
export async function include_pictures(flow: Flow): Promise<void> {
  const { pictures, days } = flow.get();
  const libraryPath = pictures.folder;
  if (libraryPath === null || days.length === 0) return;
  flow.dispatch({ type: 'pictures', pictures: { loading: true, phase: 'reading', error: false } });
  const onlyDates = days.map((d) => d.key);
  try {
    const found = await photos_days({ libraryPath, onlyDates });
    flow.dispatch({ type: 'pictures', pictures: { days: found, phase: 'merging' } });
    const merged = await include_photos_in_scan({ libraryPath, onlyDates }).then(
      () => true,
      () => false,
    );
    // The Pictures days are shown all the same; a view that could not follow says so.
    if (merged) await regroup_or_say(flow);
    flow.dispatch({ type: 'pictures', pictures: { included: true } });
  } catch {
    flow.dispatch({ type: 'pictures', pictures: { days: [], error: true } });
  } finally {
    flow.dispatch({ type: 'pictures', pictures: { loading: false, phase: null } });
  }
}
