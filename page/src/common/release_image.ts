// Given as an image's ref: when the element leaves the page (its card left a long list's window),
// its picture goes with it. A removed element lives on until the script engine next collects
// garbage, and the web view keeps its decoded picture all that time: after a long scroll, hundreds
// of pictures no longer shown. Removing the source lets it go at once, without an error event. It
// is removed once the commit that let go of the ref is done, and only from an element that has
// left the document (a ref is also let go and taken again while the element stays).
export const releaseImage = (img: HTMLImageElement | null) => () => {
  if (img)
    queueMicrotask(() => {
      if (!img.isConnected) img.removeAttribute('src');
    });
};
