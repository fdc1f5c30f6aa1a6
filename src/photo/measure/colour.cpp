/*
 * Finds the hue that rules an 8-bit RGB picture from about 10,000 evenly spaced pixels.
 * ColourSamples picks those pixels as rows are fed top to bottom, and colour() passes them to
 * colour_of_samples. That function converts each pixel to CIE L*a*b* and sorts the hues of
 * coloured pixels into 36 ten-degree bins weighted by chroma. It finds the smoothed peak and
 * accepts it only when a 90-degree window around it holds most of the chroma and enough of the
 * pixels. dominant_colour feeds a whole packed picture in one call.
 */
#include "photo/measure/colour.hpp"

#include <array>
#include <cmath>
#include <cstdint>

#include "photo/measure/measure_math.hpp"

namespace pelvor::photo {
namespace {

using Table = std::array<float, 256>;

// The sRGB decoding curve for every 8-bit value, so the pixel loop looks values up instead of
// calling pow three times per pixel.
Table srgb_linear_table_init() {
    Table t{};
    for (int v = 0; v < 256; ++v) {
        const float c = static_cast<float>(v) / 255.0f;
        t[v] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    return t;
}

const Table& srgb_linear() {
    static const Table table = srgb_linear_table_init();  // built once, then only read
    return table;
}

float lab_f(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 0.137931034f; }

constexpr int kBins = 36;
// The bin index modulo 36, negatives included: wrap(-1) is 35 and wrap(37) is 1, so bin 0's
// neighbours reach round to bin 35.
int wrap(int k) { return ((k % kBins) + kBins) % kBins; }

// Every `step`-th pixel of a picture of n pixels, the first at 0.
std::uint64_t sample_step(std::uint64_t n) { return std::max<std::uint64_t>(n / 10000, 1); }

// The measure over the picked pixels, in picture order.
std::optional<Colour> colour_of_samples(const std::vector<std::uint8_t>& picked) {
    const Table& lin = srgb_linear();
    std::array<float, kBins> weight{};
    std::array<std::uint32_t, kBins> count{};
    float total = 0.0f;
    std::uint32_t counted = 0;
    const std::uint8_t* px = picked.data();
    for (std::size_t i = 0; i < picked.size() / 3; ++i) {
        const float r = lin[px[3 * i]], g = lin[px[3 * i + 1]], b = lin[px[3 * i + 2]];
        // X and Z are divided by the D65 white point so that all three are relative to white
        // before companding.
        const float x = (0.412456f * r + 0.357576f * g + 0.180438f * b) / 0.95047f;
        const float y = 0.212673f * r + 0.715152f * g + 0.072175f * b;
        const float z = (0.019334f * r + 0.119192f * g + 0.950304f * b) / 1.08883f;
        const float fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
        const float l = 116.0f * fy - 16.0f;
        const float a = 500.0f * (fx - fy);
        const float bs = 200.0f * (fy - fz);
        // Only lightness 12 to 98.5 counts at all; counted includes near-grey pixels, which later
        // dilute count_share.
        if (!(12.0f <= l && l <= 98.5f)) continue;
        ++counted;
        const float chroma = std::hypot(a, bs);
        if (chroma < 8.0f) continue;
        float hue = std::fmod(std::atan2(bs, a) * 57.29578f, 360.0f);
        if (hue < 0.0f) hue += 360.0f;
        // The min to 35 keeps a hue that comes out as exactly 360 in the last bin.
        const int bin =
            static_cast<int>(std::min<std::uint32_t>(saturate_cast<std::uint32_t>(hue / 10.0f), 35));
        weight[bin] += chroma;
        count[bin] += 1;
        total += chroma;
    }
    // At least 64 pixels in the lightness range are needed, and some chroma.
    if (counted < 64 || total <= 0.0f) return std::nullopt;

    std::array<float, kBins> smooth{};
    // Wrapped weights 0.25, 0.5, 1, 0.5, 0.25, so that a peak split over adjacent bins is found as
    // one.
    for (int k = 0; k < kBins; ++k)
        smooth[k] = 0.25f * weight[wrap(k - 2)] + 0.5f * weight[wrap(k - 1)] + weight[k] +
                    0.5f * weight[wrap(k + 1)] + 0.25f * weight[wrap(k + 2)];
    int p = 0;
    // Ties go to the later bin: equal maxima at bins 5 and 20 pick 20.
    for (int k = 1; k < kBins; ++k)
        if (!(smooth[p] > smooth[k])) p = k;

    float window_weight = 0.0f;
    std::uint32_t window_count = 0;
    // Nine raw bins, 90 degrees centred on the peak.
    for (int d = -4; d <= 4; ++d) {
        window_weight += weight[wrap(p + d)];
        window_count += count[wrap(p + d)];
    }
    const float weight_share = window_weight / total;
    const float count_share = static_cast<float>(window_count) / static_cast<float>(counted);
    // For example, 60% of the chroma but only 15% of the counted pixels in the window still gives
    // none.
    if (weight_share < 0.55f || count_share < 0.2f) return std::nullopt;

    const float before = weight[wrap(p - 1)], at = weight[p], after = weight[wrap(p + 1)];
    // The bin centre is shifted toward the heavier neighbour: with p 3 and before, at, after 1, 2,
    // 3, the hue is 35 + 10 * 2 / 6 = 38.3 degrees. The float-epsilon floor avoids a zero divisor.
    float hue = (static_cast<float>(p) + 0.5f) * 10.0f +
                (10.0f * after - 10.0f * before) / nan_max(before + at + after, 1.1920929e-7f);
    hue = std::fmod(hue, 360.0f);
    if (hue < 0.0f) hue += 360.0f;
    return Colour{hue, count_share};
}

}  // namespace

ColourSamples::ColourSamples(std::uint32_t width, std::uint32_t height)
    : width_(width), pixels_(std::uint64_t{width} * height), step_(sample_step(pixels_)) {
    // One RGB triple per sample: a 4000 x 3000 picture has step 1200 and reserves 10,000 triples.
    picked_.reserve((pixels_ + step_ - 1) / step_ * 3);
}

void ColourSamples::feed(const std::uint8_t* rows, std::size_t stride, std::uint32_t count) {
    // next_ carries on from the previous row, so samples stay step pixels apart through the whole
    // picture. With width 1000 and step 300, the second row's first sample is its pixel 200.
    for (std::uint32_t r = 0; r < count; ++r, rows += stride, row_start_ += width_)
        for (; next_ < row_start_ + width_; next_ += step_) {
            const std::uint8_t* p = rows + (next_ - row_start_) * 3;
            picked_.insert(picked_.end(), p, p + 3);
        }
}

std::optional<Colour> ColourSamples::colour() const {
    if (pixels_ == 0) return std::nullopt;
    return colour_of_samples(picked_);
}

std::optional<Colour> dominant_colour(const Picture& rgb) {
    const std::uint64_t n = static_cast<std::uint64_t>(rgb.width) * rgb.height;
    // A buffer shorter than width x height x 3 is refused before any read.
    if (n == 0 || rgb.px8.size() < n * 3) return std::nullopt;
    ColourSamples samples(rgb.width, rgb.height);
    samples.feed(rgb.px8.data(), std::size_t{rgb.width} * 3, rgb.height);
    return samples.colour();
}

}  // namespace pelvor::photo
