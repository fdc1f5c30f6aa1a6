/*
 * Turns an 8-bit RGB picture into the bad-shot grey and its histogram, counts grey values at five
 * exposure levels with the widest vector unit the dispatch table hands out, scores under- and
 * overexposure, and runs focus, soft share and the face steps. The picture entry builds every
 * source first (grey, its 1024-wide reduction, 64-row cell scores, the detector-sized copy) and
 * passes them as BadShotSources to the second entry, which reads them in a fixed order. Exposure
 * comes first because a score above 0.9 either way skips face detection.
 */
#include "photo/measure/bad_shot_measures.hpp"

#include <immintrin.h>

#include <algorithm>

#include "photo/measure/closed_eyes.hpp"
#include "photo/measure/face_detector.hpp"
#include "photo/measure/focus.hpp"
#include "photo/measure/grey_view.hpp"
#include "photo/measure/luma.hpp"
#include "photo/measure/measure_math.hpp"
#include "photo/measure/plain_kernels.hpp"
#include "photo/measure/sharpness.hpp"
#include "photo/resize.hpp"
#include "photo/vector_units.hpp"

namespace pelvor::photo {

Picture bad_shot_grey(const Picture& rgb, LumaHistogram& histogram) {
    Picture grey = make_grey(rgb.width, rgb.height);
    const std::size_t n = grey.px8.size();
    std::uint8_t* dst = grey.px8.data();
    luma_row(rgb.px8.data(), dst, n);
    LumaCounter counter;
    // A fresh counter per call, so the caller's histogram is replaced by this picture's counts
    // alone.
    counter.count(dst, n);
    histogram = counter.total();
    return grey;
}

void LumaCounter::count(const std::uint8_t* grey, std::size_t n) {
    std::size_t i = 0;
    // Four values a step, one per table; the tail of up to three values lands in table 0, which
    // total() sums like the others.
    for (; i + 4 <= n; i += 4) {
        ++part_[0][grey[i]];
        ++part_[1][grey[i + 1]];
        ++part_[2][grey[i + 2]];
        ++part_[3][grey[i + 3]];
    }
    for (; i < n; ++i) ++part_[0][grey[i]];
}

LumaHistogram LumaCounter::total() const {
    LumaHistogram h{};
    // Bins are 32-bit, so a level with more than 2^32 values wraps.
    for (int v = 0; v < 256; ++v) h[v] = part_[0][v] + part_[1][v] + part_[2][v] + part_[3][v];
    return h;
}

namespace {

// The first bin at which the running count reaches `threshold`.
int percentile_bin(const LumaHistogram& h, std::uint32_t threshold) {
    // The running sum is 64-bit so it cannot wrap before the compare; a zero threshold returns bin
    // 0, and a threshold above the total falls through to 255.
    std::uint64_t running = 0;
    for (int i = 0; i < 256; ++i) {
        running += h[i];
        if (running >= threshold) return i;
    }
    return 255;
}

// The lanes at each level, one bit per lane, in the order of LumaLevels' counts.
struct LevelLanes {
    std::uint64_t dark, from_60, from_190, bright, clip;
};

// Each mask has one bit per lane that passed its compare, so its popcount is that level's count
// for the block.
__attribute__((target("popcnt"), always_inline)) inline void add_lanes(LumaLevels& l, const LevelLanes& m) {
    const auto count = [](std::uint64_t bits) {
        return static_cast<std::uint32_t>(__builtin_popcountll(bits));
    };
    l.dark += count(m.dark);
    l.from_60 += count(m.from_60);
    l.from_190 += count(m.from_190);
    l.bright += count(m.bright);
    l.clip += count(m.clip);
}

__attribute__((target("avx512f,avx512bw,popcnt"))) void count_levels_avx512(const std::uint8_t* grey,
                                                                            std::size_t n, LumaLevels& l) {
    // Dark is "at most 16"; the other four levels are "at least", matching count_levels_plain.
    const __m512i t16 = _mm512_set1_epi8(16), t60 = _mm512_set1_epi8(60),
                  t190 = _mm512_set1_epi8(static_cast<char>(190)),
                  t244 = _mm512_set1_epi8(static_cast<char>(244)),
                  t254 = _mm512_set1_epi8(static_cast<char>(254));
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i v = _mm512_loadu_si512(grey + i);
        add_lanes(l, {_mm512_cmple_epu8_mask(v, t16), _mm512_cmpge_epu8_mask(v, t60),
                      _mm512_cmpge_epu8_mask(v, t190), _mm512_cmpge_epu8_mask(v, t244),
                      _mm512_cmpge_epu8_mask(v, t254)});
    }
    // Fewer than 64 values are left; the plain loop adds them to the same counts.
    count_levels_plain(grey + i, n - i, l);
}

// Lanes of v at most / at least t (unsigned), one bit each.
__attribute__((target("avx2"))) inline std::uint64_t at_most(__m256i v, int t) {
    // min(v, t) equals v exactly when v <= t unsigned; movemask sets only the low 32 bits, so
    // popcount sees no extra lanes.
    const __m256i level = _mm256_set1_epi8(static_cast<char>(t));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(v, level), v)));
}
__attribute__((target("avx2"))) inline std::uint64_t at_least(__m256i v, int t) {
    const __m256i level = _mm256_set1_epi8(static_cast<char>(t));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(v, level), v)));
}

__attribute__((target("avx2,popcnt"))) void count_levels_avx2(const std::uint8_t* grey, std::size_t n,
                                                              LumaLevels& l) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(grey + i));
        add_lanes(l, {at_most(v, 16), at_least(v, 60), at_least(v, 190), at_least(v, 244), at_least(v, 254)});
    }
    // The tail of fewer than 32 values.
    count_levels_plain(grey + i, n - i, l);
}

// The exposure counts at each level.
constexpr ByLevel<void (*)(const std::uint8_t*, std::size_t, LumaLevels&)> kCountLevels{
    .plain = count_levels_plain,
    .ssse3 = count_levels_plain,
    .avx2 = count_levels_avx2,
    .avx512 = count_levels_avx512};

}  // namespace

void count_levels(const std::uint8_t* grey, std::size_t n, LumaLevels& levels) {
    // in_use() chooses which of the table's functions runs; every choice adds the same counts.
    kCountLevels.in_use()(grey, n, levels);
}

LumaLevels levels_of(const LumaHistogram& h) {
    const auto sum = [&](int a, int b) {
        std::uint32_t c = 0;
        for (int i = a; i <= b; ++i) c += h[i];
        return c;
    };
    // from_190 is a subset of from_60, so their difference counts values 60 to 189.
    return {sum(0, 16), sum(60, 255), sum(190, 255), sum(244, 255), sum(254, 255)};
}

Exposure measure_exposure(const LumaLevels& levels, std::uint32_t pixels, const HistogramSource& histogram) {
    // A zero pixel count divides by 1, giving shares of 0 instead of NaN.
    const float n_shares = static_cast<float>(pixels == 0 ? 1 : pixels);
    const auto share = [&](std::uint32_t c) { return static_cast<float>(c) / n_shares; };
    const float dark = share(levels.dark);
    const float bright = share(levels.bright);
    const float clip = share(levels.clip);
    const float mid = share(levels.from_60) - share(levels.from_190);

    Exposure e;
    if (mid < 0.12f) {
        // The histogram is asked for only here, when mid tones are under 12% of the picture.
        const LumaHistogram h = histogram();
        const int p95 = percentile_bin(h, saturate_cast<std::uint32_t>(0.95f * static_cast<float>(pixels)));
        const int p5 = percentile_bin(h, saturate_cast<std::uint32_t>(0.05f * static_cast<float>(pixels)));
        // For example p5 = 10 and p95 = 80 give a spread of 70, narrow enough to allow an
        // underexposed score.
        const int spread = p95 < p5 ? 0 : p95 - p5;
        if (spread <= 89) {
            // For example 70% dark values give (0.7 - 0.5) / 0.4 = 0.5; 90% or more gives 1.
            const float u = clamp01((dark - 0.5f) / 0.4f);
            if (u > 0.0f) e.underexposed = u;
        }
    }
    // For example 42.5% bright values give (0.425 - 0.25) / 0.35 = 0.5; the score needs few mid
    // tones or at least 10% clipped values.
    const float o = clamp01((bright - 0.25f) / 0.35f);
    if (o > 0.0f && (mid < 0.12f || clip >= 0.1f)) e.overexposed = o;
    return e;
}

Exposure measure_exposure(const LumaHistogram& h, std::uint32_t pixels) {
    return measure_exposure(levels_of(h), pixels, [&] { return h; });
}

Measurements measure_bad_shot(const Picture& rgb, const FaceModel& model) {
    LumaHistogram histogram{};
    const Picture grey = bad_shot_grey(rgb, histogram);
    Picture reduced;
    // Pictures up to 1024 wide leave `reduced` empty and the grey itself becomes the working
    // picture below.
    if (grey.width > 1024) reduced = reduce_to_1024_wide(grey);
    std::vector<double> cells;
    // Cells come from full-width bands of 64 rows; rows under the last whole band are not scored.
    if (grey.width >= 64)
        for (std::uint32_t y = 0; y + 64 <= grey.height; y += 64)
            add_cell_scores(grey_view(grey).sub(0, y, grey.width, 64), cells);
    std::optional<Picture> fitted;
    // The detector copy is made only when a model can use it.
    if (model && !rgb.empty()) {
        const DetectorFit fit = detector_fit(rgb.width, rgb.height);
        fitted = resize_triangle(rgb, fit.width, fit.height);
    }
    const LumaLevels levels = levels_of(histogram);
    // The histogram lambda and the references in BadShotSources point at locals here, which
    // outlive the synchronous call.
    return measure_bad_shot(BadShotSources{rgb.width, rgb.height, levels, [&] { return histogram; },
                                           reduced.empty() ? grey : reduced, cells, GreyRegions(grey),
                                           fitted ? &*fitted : nullptr},
                            model);
}

Measurements measure_bad_shot(const BadShotSources& in, const FaceModel& model) {
    Measurements m;
    const Exposure exposure = measure_exposure(
        in.levels, static_cast<std::uint32_t>(std::uint64_t{in.width} * in.height), in.histogram);
    m.underexposed = exposure.underexposed;
    m.overexposed = exposure.overexposed;
    m.focus = measure_focus_of_reduction(in.working, in.blur_memory);
    // Smaller pictures leave soft_share unset.
    if (in.width >= 64 && in.height >= 64) m.soft_share = soft_share_of_cells(in.cell_scores);

    // Faces in a nearly black or white frame are not worth the detector's time.
    if (!model) return m;
    if (m.underexposed && *m.underexposed > 0.9f) return m;
    if (m.overexposed && *m.overexposed > 0.9f) return m;
    // Without a fitted picture there are no faces, and the face fields stay unset.
    if (!in.fitted) return m;
    const auto faces =
        detect_faces_in_fit(*in.fitted, detector_fit(in.width, in.height), model, in.detector_input);
    if (!faces) return m;
    // The face count saturates at the 16-bit field's maximum.
    m.faces = static_cast<std::uint16_t>(std::min<std::size_t>(faces->size(), 65535));
    m.face_sharpness = measure_face_sharpness(*faces, in.grey);
    if (!faces->empty()) {
        const ClosedEyes closed = measure_closed_eyes(*faces, in.grey);
        m.faces_closed = closed.faces_closed;
        m.closed_eyes = closed.closed_eyes;
    }
    return m;
}

}  // namespace pelvor::photo
