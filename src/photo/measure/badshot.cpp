#include "photo/measure/badshot.hpp"

#include <algorithm>

#include <immintrin.h>

#include "photo/measure/closed_eyes.hpp"
#include "photo/measure/face_detector.hpp"
#include "photo/measure/focus.hpp"
#include "photo/measure/grey_view.hpp"
#include "photo/measure/measure_math.hpp"
#include "photo/measure/sharpness.hpp"

namespace pelvor::photo {

namespace {

std::uint8_t luma(const std::uint8_t* p) {
    return static_cast<std::uint8_t>((2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000u);
}

void luma_plain(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = luma(src + 3 * i);
}

// The same quotient with floats: the sum is below 2^22, so it is exact as a float, and the
// correctly rounded float quotient never reaches the next integer (the true quotient stays at
// least 1/10000 below it, more than a float's spacing under 256), so truncating it is exact.
__attribute__((target("avx2"))) void luma_avx2(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    // Each 128-bit half takes four pixels (12 bytes); words R,G and B,0 per pixel go through
    // multiply-add with the weights.
    const __m256i rg = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1,  //
                                        0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
    const __m256i bz = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,  //
                                        2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    const __m256i w_rg = _mm256_set1_epi32((7152 << 16) | 2126);
    const __m256i w_b = _mm256_set1_epi32(722);
    const __m256 divisor = _mm256_set1_ps(10000.0f);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t i = 0;
    // 16 pixels a step; the last load reads 4 bytes past the 16th pixel, so stop early.
    for (; i + 18 <= n; i += 16) {
        __m256i y[2];
        for (int h = 0; h < 2; ++h) {
            const std::uint8_t* p = src + 3 * (i + 8 * h);
            const __m256i v = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
            const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(v, rg), w_rg),
                                                 _mm256_madd_epi16(_mm256_shuffle_epi8(v, bz), w_b));
            y[h] = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(sum), divisor));
        }
        // Pack 2 x 8 values to 16 bytes; the packs work per 128-bit lane, hence the reordering.
        const __m256i words = _mm256_packus_epi32(y[0], y[1]);    // 0-3 8-11 | 4-7 12-15
        const __m256i bytes = _mm256_packus_epi16(words, words);  // per lane: 8 bytes twice
        const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm256_castsi256_si128(ordered));
    }
    luma_plain(src + 3 * i, dst + i, n - i);
}

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

}  // namespace

Picture badshot_grey(const Picture& rgb, LumaHistogram& histogram) {
    Picture grey = make_grey(rgb.width, rgb.height);
    const std::size_t n = grey.px8.size();
    std::uint8_t* dst = grey.px8.data();
    if (has_avx2()) {
        luma_avx2(rgb.px8.data(), dst, n);
    } else {
        luma_plain(rgb.px8.data(), dst, n);
    }
    // Four interleaved tables keep repeated values from stalling on one counter.
    std::array<LumaHistogram, 4> part{};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++part[0][dst[i]];
        ++part[1][dst[i + 1]];
        ++part[2][dst[i + 2]];
        ++part[3][dst[i + 3]];
    }
    for (; i < n; ++i) ++part[0][dst[i]];
    for (int v = 0; v < 256; ++v) histogram[v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
    return grey;
}

namespace {

// The first bin at which the running count reaches `threshold`.
int percentile_bin(const LumaHistogram& h, std::uint32_t threshold) {
    std::uint64_t running = 0;
    for (int i = 0; i < 256; ++i) {
        running += h[i];
        if (running >= threshold) return i;
    }
    return 255;
}

}  // namespace

Exposure measure_exposure(const LumaHistogram& h, std::uint32_t pixels) {
    const float n_shares = static_cast<float>(pixels == 0 ? 1 : pixels);
    auto share = [&](int a, int b) {
        std::uint32_t c = 0;
        for (int i = a; i <= b; ++i) c += h[i];
        return static_cast<float>(c) / n_shares;
    };
    const float dark = share(0, 16);
    const float bright = share(244, 255);
    const float clip = share(254, 255);
    const float mid = share(60, 255) - share(190, 255);
    const int p95 = percentile_bin(h, saturate_cast<std::uint32_t>(0.95f * static_cast<float>(pixels)));
    const int p5 = percentile_bin(h, saturate_cast<std::uint32_t>(0.05f * static_cast<float>(pixels)));
    const int spread = p95 < p5 ? 0 : p95 - p5;

    Exposure e;
    if (mid < 0.12f && spread <= 89) {
        const float u = clamp01((dark - 0.5f) / 0.4f);
        if (u > 0.0f) e.underexposed = u;
    }
    const float o = clamp01((bright - 0.25f) / 0.35f);
    if (o > 0.0f && (mid < 0.12f || clip >= 0.1f)) e.overexposed = o;
    return e;
}

GreyFrame make_grey_frame(const Picture& rgb) {
    GreyFrame f;
    f.grey = badshot_grey(rgb, f.histogram);
    if (f.grey.width > 1024) f.reduced = reduce_to_1024_wide(f.grey);
    return f;
}

Measurements measure_bad_shot(const Picture& rgb, const FaceModel& model) {
    return measure_bad_shot(rgb, make_grey_frame(rgb), model);
}

Measurements measure_bad_shot(const Picture& rgb, const GreyFrame& frame, const FaceModel& model) {
    Measurements m;
    const Picture& grey = frame.grey;
    const Exposure exposure =
        measure_exposure(frame.histogram, static_cast<std::uint32_t>(std::uint64_t{rgb.width} * rgb.height));
    m.underexposed = exposure.underexposed;
    m.overexposed = exposure.overexposed;
    m.focus = measure_focus_of_reduction(frame.working());
    m.soft_share = measure_soft_share(grey);

    // Faces in a nearly black or white frame are not worth the detector's time.
    if (!model) return m;
    if (m.underexposed && *m.underexposed > 0.9f) return m;
    if (m.overexposed && *m.overexposed > 0.9f) return m;
    const auto faces = detect_faces(rgb, model);
    if (!faces) return m;
    m.faces = static_cast<std::uint16_t>(std::min<std::size_t>(faces->size(), 65535));
    m.face_sharpness = measure_face_sharpness(*faces, grey);
    if (!faces->empty()) {
        const ClosedEyes closed = measure_closed_eyes(*faces, grey);
        m.faces_closed = closed.faces_closed;
        m.closed_eyes = closed.closed_eyes;
    }
    return m;
}

}  // namespace pelvor::photo
