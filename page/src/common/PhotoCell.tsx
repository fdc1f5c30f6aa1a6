// A photo as a pressable cell of a grid (a Duplicates card, a Bad Shot cell, a cell of the day grid
// or of the trash confirmation): its picture, the marks laid over the picture, and the lines under
// it. The picture is the thumbnail, else the preview every photo has, loaded only near the visible
// area and decoded off the drawing path.
import { memo, type ReactNode } from 'react';

import type { ChangedSince, Photo } from '../commands';
import { assetUrl } from '../host';
import { useTranslate } from './i18n';
import { releaseImage } from './release_image';

// A photo of a project that is not on this computer is never drawn from its path, where another
// file may stand now: the thumbnail the project carried, if any, lies dimmed under a note. One
// whose file has changed since the review read it shows the picture reviewed, with a note.
export const PhotoThumbnail = memo(function PhotoThumbnail({ photo }: { photo: Photo }) {
  const { translate } = useTranslate();
  if (photo.missing) {
    return (
      <span className="photo-missing">
        {photo.thumb !== null && <img ref={releaseImage} src={assetUrl(photo.thumb)} alt="" loading="lazy" decoding="async" />}
        <span className="photo-missing-note">{translate('project.notHere')}</span>
      </span>
    );
  }
  const img = (
    <img ref={releaseImage} src={assetUrl(photo.thumb ?? photo.preview)} alt={photo.name} loading="lazy" decoding="async" />
  );
  // A photo whose file a move found changed: the picture that was reviewed, under a note that
  // says so and how to see the file as it is now.
  if (photo.changed) {
    return (
      <span className="photo-changed">
        {img}
        <span className="photo-changed-note">
          <span className="photo-changed-label">
            {translate(changed_key(photo.changed))}
          </span>
          <span className="photo-changed-hint">{translate('photo.changedHint')}</span>
        </span>
      </span>
    );
  }
  return img;
});

// The note on a photo whose file a move found changed: since the scan, or since the project opened.
export const changed_key = (since: ChangedSince) => (since === 'project' ? 'photo.changedProject' : 'photo.changedScan');

// The image of a photo as it was reviewed, for the viewer and the compare view: its preview, unless
// that is the file itself and the file has changed since, when its thumbnail shows what was
// reviewed.
export const reviewed_image = (p: Photo) => (p.changed && p.preview === p.path && p.thumb !== null ? p.thumb : p.preview);

export interface PhotoCellProps {
  photo: Photo;
  // The cell's classes, its state included ("photo-card keep", "cell sel").
  className: string;
  // The class of the box that holds the picture and its marks; without one they lie in the cell.
  box?: string;
  // Laid over the picture: badges, the enlarge control, a pick mark.
  marks?: ReactNode;
  // Under the picture: names, sizes, dates.
  children?: ReactNode;
  title?: string;
  pressed?: boolean;
  // The keyboard cursor's cell, which the page scrolls into view.
  cursor?: boolean;
  onClick: () => void;
}

export function PhotoCell({ photo, className, box, marks, children, title, pressed, cursor, onClick }: PhotoCellProps) {
  const picture = (
    <>
      <PhotoThumbnail photo={photo} />
      {marks}
    </>
  );
  return (
    <button
      type="button"
      className={className}
      title={title}
      aria-pressed={pressed}
      data-cursor={cursor ? 'true' : undefined}
      onClick={onClick}
    >
      {box ? <span className={box}>{picture}</span> : picture}
      {children}
    </button>
  );
}
