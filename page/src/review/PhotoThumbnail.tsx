// The picture of a photo card: the thumbnail, else the preview every photo has; loaded only near
// the visible area and decoded off the drawing path.
import { memo } from 'react';

import type { Photo } from '../commands';
import { assetUrl } from '../host';

export interface PhotoThumbnailProps {
  photo: Photo;
}

export const PhotoThumbnail = memo(function PhotoThumbnail({ photo }: PhotoThumbnailProps) {
  return <img src={assetUrl(photo.thumb ?? photo.preview)} alt={photo.name} loading="lazy" decoding="async" />;
});
