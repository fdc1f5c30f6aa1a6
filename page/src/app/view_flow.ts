// The view: `regroup_view` is the only way it changes. Every flow that reshapes the results (a
// scan, an import, a move to the trash or back, a day selection, the threshold) installs its new
// view through here.
import { days as list_days, list_trash, regroup, type Photo, type ScanResult } from '../commands';
import { changed_since, marked_changed } from './review_state';
import type { Flow } from './store';

// The photos with those a move found changed marked so, as the page knows them now.
export function with_changes(flow: Flow, photos: Photo[]): Photo[] {
  const state = flow.get();
  return marked_changed(photos, state.changed, changed_since(state));
}

// The photos an answer without photos names by place in the kept list, each with the blur verdict
// the answer gives it (the rest of a photo's verdicts are its own measures, whatever the set); null
// when the places do not fit that list or do not count as many photos as the answer.
export function photos_from_places(kept: readonly Photo[], answer: ScanResult): Photo[] | null {
  const { places, blur_verdicts: verdicts, total_files: total } = answer;
  if (!places || !verdicts || places.length % 2 !== 0) return null;
  // One pass over the places, the verdicts walked beside them in order of position (the last of
  // a position repeated counts): a large library makes this list anew at every move.
  const byPosition = verdicts.filter(([at]) => Number.isInteger(at)).sort((a, b) => a[0] - b[0]);
  const photos: Photo[] = [];
  let next = 0;
  for (let k = 0; k < places.length; k += 2) {
    const [start, length] = [places[k], places[k + 1]];
    if (start + length > kept.length || photos.length + length > total) return null;
    for (let at = start; at < start + length; at++) {
      const position = photos.length;
      while (next < byPosition.length && byPosition[next][0] < position) next += 1;
      let verdict: number | undefined;
      while (next < byPosition.length && byPosition[next][0] === position) verdict = byPosition[next++][1];
      photos.push(with_blur(kept[at], verdict));
    }
  }
  return photos.length === total ? photos : null;
}

// The photo with this blur verdict, or none; the very same photo when that is what it has.
function with_blur(p: Photo, verdict: number | undefined): Photo {
  if (p.bad_shot.blur === verdict) return p;
  const { blur: _, ...rest } = p.bad_shot;
  return { ...p, bad_shot: verdict === undefined ? rest : { blur: verdict, ...rest } };
}

// Installs a new view at the similarity threshold. `daySet` stands in for the selected days
// (callers that change the selection pass the new one); with `reuse`, the photo list already shown
// is kept when the native side still counts as many photos. Without `reuse`, a page that holds a
// kept list asks for the groups alone and takes the photos from that list; the photos come again
// only when the answer cannot name them all there. Answers the view installed, or null when a
// later regroup was asked for meanwhile, or the answer is of an older review than one already
// seen: only the latest request of the newest review is installed.
export async function regroup_view(flow: Flow, daySet?: readonly string[], reuse = false): Promise<ScanResult | null> {
  const token = ++flow.regroupToken;
  const now = flow.get();
  const threshold = now.simThreshold;
  const set = daySet ?? now.selectedDays;
  const days = set.length > 0 ? [...set] : null;
  const shown = now.view?.photos;
  const kept = flow.keptList;
  const latest = () => token === flow.regroupToken;
  const whole = async () => {
    const listId = ++flow.listSerial;
    const full = await regroup({ threshold, days, withPhotos: true, listId });
    const photos = with_changes(flow, full.photos);
    if (latest()) flow.keptList = { id: listId, photos };
    return { ...full, photos };
  };
  let answer: ScanResult;
  if (reuse && shown !== undefined && shown.length > 0) {
    answer = await regroup({ threshold, days, withPhotos: false });
    if (!latest()) return null;
    if (shown.length === answer.total_files) answer = { ...answer, photos: shown };
    else answer = await whole();
  } else if (kept !== null) {
    const bare = await regroup({ threshold, days, withPhotos: false, listId: kept.id });
    if (!latest()) return null;
    const photos = photos_from_places(kept.photos, bare);
    if (photos !== null) {
      const { places: _p, blur_verdicts: _b, ...rest } = bare;
      answer = { ...rest, photos };
    } else {
      answer = await whole();
    }
  } else {
    answer = await whole();
  }
  if (!latest()) return null;
  // An answer of an older review than one already seen is of a job since replaced: never shown.
  if (answer.review !== undefined) {
    if (answer.review < flow.review) return null;
    flow.review = answer.review;
  }
  // A photo found changed while this regroup ran is marked in it as well.
  const photos = with_changes(flow, answer.photos);
  if (photos !== answer.photos) answer = { ...answer, photos };
  flow.dispatch({ type: 'installed', view: answer });
  return answer;
}

// A regroup after a change the user made where they are: its failure says so on that screen.
export function regroup_or_say(flow: Flow, daySet?: readonly string[], reuse = false): Promise<void> {
  return regroup_view(flow, daySet, reuse).then(
    () => {},
    () => flow.dispatch({ type: 'error', error: 'regroup' }),
  );
}

// A new result (a scan's, an import's) shown from the Gallery; `sameReview` when it is the review
// the native side already held, brought back after a reload.
export function show_result(flow: Flow, sameReview = false): void {
  flow.dispatch({ type: 'resultShown', sameReview });
}

// The list of trash batches; callers decide whether to wait, and a failure leaves it as it was.
export async function refresh_trash(flow: Flow): Promise<void> {
  flow.dispatch({ type: 'trashBatches', batches: await list_trash() });
}

// The days of the photos held, which the Gallery shows: they follow every change of the photos (a
// move, a put-back). A failure leaves them as they were.
export async function refresh_days(flow: Flow): Promise<void> {
  flow.dispatch({ type: 'days', days: await list_days() });
}
