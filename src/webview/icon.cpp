/*
 * Draws the window icon pixel by pixel. Each pixel takes 4 by 4 sub-samples of a shape test and
 * averages them into an alpha and a colour, which smooths the edges. Covered samples in the ring
 * cut-out take the light colour; the other covered samples take the accent colour.
 */
#include "webview/icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

namespace pelvor::webview {
namespace {

constexpr int kSize = 32;
constexpr int kSamples = 4;  // per axis, for smooth edges

// How much of the shape covers one sub-sample: a rounded tile with a ring (a lens) cut out.
struct Cover {
    bool tile;
    bool ring;
};

Cover cover(double x, double y) {
    const double r = 7.0, lo = 1.0, hi = kSize - 1.0;
    // dx and dy are how far a point lies past the inner rectangle that the corner circles of
    // radius 7 are centred on; they are zero along the straight edges.
    double dx = std::max({lo + r - x, 0.0, x - (hi - r)});
    double dy = std::max({lo + r - y, 0.0, y - (hi - r)});
    bool tile = x >= lo && x <= hi && y >= lo && y <= hi && dx * dx + dy * dy <= r * r;
    double d = std::hypot(x - 16.0, y - 16.0);
    // Distance from the centre (16, 16): a band from 6.5 to 9.5 plus a dot of radius 2.5.
    bool ring = (d >= 6.5 && d <= 9.5) || d <= 2.5;
    return {tile, tile && ring};
}

}  // namespace

GdkPixbuf* window_icon() {
    GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kSize, kSize);
    if (!icon) return nullptr;
    const int stride = gdk_pixbuf_get_rowstride(icon);
    guchar* pixels = gdk_pixbuf_get_pixels(icon);
    const double accent[3] = {47, 111, 94}, light[3] = {246, 244, 239};
    for (int py = 0; py < kSize; ++py) {
        for (int px = 0; px < kSize; ++px) {
            double tile = 0, ring = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    auto c = cover(px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples);
                    tile += c.tile;
                    ring += c.ring;
                }
            // With 16 samples, a pixel with 8 covered has tile 0.5 and alpha lround(127.5) = 128.
            tile /= kSamples * kSamples;
            ring /= kSamples * kSamples;
            guchar* p = pixels + py * stride + px * 4;
            for (int k = 0; k < 3; ++k) {
                // The colour is averaged over covered samples only, not premultiplied: tile 1 and
                // ring 0.25 give 0.75 accent plus 0.25 light.
                double value = tile > 0 ? (accent[k] * (tile - ring) + light[k] * ring) / tile : 0;
                p[k] = static_cast<guchar>(std::lround(value));
            }
            p[3] = static_cast<guchar>(std::lround(tile * 255));
        }
    }
    return icon;
}

}  // namespace pelvor::webview
