// What the viewer and compare tests share: photos whose images have a known pixel size, drawn by
// the fake host as SVG images, and a reader of the transform on an image.
export const reviewEntry = 'components/review_entry.tsx';

// A photo named `name`; its preview path holds the image size ("-6000x1000"), which the asset
// URLs below turn into an image of that many pixels.
export function photo(name, { w = 1600, h = 1200, ...extra } = {}) {
  return {
    path: `/photos/${name}`,
    name,
    size: 2500000,
    width: w,
    height: h,
    taken: 1714564800,
    blur: 41.5,
    preview: `/previews/${name}-${w}x${h}.jpg`,
    thumb: `/previews/${name}-thumb.jpg`,
    measurements: {},
    bad_shot: {},
    library: false,
    missing: false,
    lat: null,
    lon: null,
    preview_dims: null,
    format: 'JPG',
    device: null,
    colour: null,
    kind: null,
    ...extra,
  };
}

// Asset URLs become SVG images of the size their path names, carrying the path; a path with
// "broken" in it gives an image that cannot be decoded.
export async function drawAssets(page) {
  await page.evaluate(() => {
    window.__PELVOR_HOST__.assetUrl = (path) => {
      if (path.includes('broken')) return 'data:image/png;base64,AAAA';
      const m = /-(\d+)x(\d+)\.jpg$/.exec(path);
      const [w, h] = m ? [m[1], m[2]] : ['400', '300'];
      const svg =
        `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}"><desc>${path}</desc>` +
        '<rect width="100%" height="100%" fill="#777"/></svg>';
      return 'data:image/svg+xml,' + encodeURIComponent(svg);
    };
  });
}

// The path an image element shows (as drawAssets wrote it).
export async function shownPath(locator) {
  const src = await locator.getAttribute('src');
  const m = /<desc>(.*)<\/desc>/.exec(decodeURIComponent(src.slice(src.indexOf(',') + 1)));
  return m ? m[1] : src;
}

// {x, y, zoom} of an element's inline transform "translate(xpx, ypx) scale(z)".
export async function transformOf(locator) {
  const t = await locator.evaluate((el) => el.style.transform);
  const m = /translate\(([-\d.e]+)px, ([-\d.e]+)px\) scale\(([-\d.e]+)\)/.exec(t);
  if (!m) throw new Error(`no transform in "${t}"`);
  return { x: Number(m[1]), y: Number(m[2]), zoom: Number(m[3]) };
}

export const near = (a, b, eps = 1e-3) => Math.abs(a - b) <= eps;
