#include "photo/measure/sharpness.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "photo/measure/measure_math.hpp"
#include "photo/measure/plain_kernels.hpp"
#include "photo/measure/sharpness_loops.hpp"
#include "photo/resize.hpp"
#include "photo/vector_units.hpp"

namespace pelvor::photo {

std::uint32_t height_at_1024_wide(std::uint32_t width, std::uint32_t height) {
    const double h = static_cast<double>(height) * 1024.0 / static_cast<double>(width);
    return std::max<std::uint32_t>(1, round_saturate<std::uint32_t>(h));
}

Picture reduce_to_1024_wide(const Picture& grey) {
    return resize_triangle(grey, 1024, height_at_1024_wide(grey.width, grey.height));
}

namespace {

// The blur loop as the compiler vectorises it for AVX2 (also at the AVX-512 level).
__attribute__((target("avx2"))) void blur_avx2(const GreyView& g, std::uint8_t* out, std::uint16_t* vs) {
    blur_loop(g, out, vs);
}

// The blur at each level.
constexpr ByLevel<void (*)(const GreyView&, std::uint8_t*, std::uint16_t*)> kBlur{
    .plain = blur_plain, .ssse3 = blur_plain, .avx2 = blur_avx2, .avx512 = blur_avx2};

}  // namespace

Picture box_blur3(const GreyView& g) { return box_blur3(g, std::vector<std::uint8_t>()); }

Picture box_blur3(const GreyView& g, std::vector<std::uint8_t> memory) {
    Picture out = grey_header(g.width, g.height);
    out.px8 = std::move(memory);
    out.px8.resize(std::size_t{g.width} * g.height);
    if (g.width == 0 || g.height == 0) return out;
    std::vector<std::uint16_t> vs(g.width);
    kBlur.in_use()(g, out.px8.data(), vs.data());
    return out;
}

namespace {

// The Laplacian variance over the clamped intensity variance; none for a tile under 0.5.
std::optional<double> tile_value(const TileSums& s, std::uint32_t tw, std::uint32_t th) {
    const double n = static_cast<double>((tw - 2) * (th - 2));
    const double lap_mean = static_cast<double>(s.lap) / n;
    const double lap_var = static_cast<double>(s.lap2) / n - lap_mean * lap_mean;
    if (lap_var < 0.5) return std::nullopt;
    const double big_n = static_cast<double>(tw * th);
    const double mean = static_cast<double>(s.v) / big_n;
    const double var = static_cast<double>(s.v2) / big_n - mean * mean;
    return lap_var / nan_min(nan_max(var, 1.0), 200.0);
}

// The tile sums as the compiler vectorises them for AVX2 (also at the AVX-512 level).
__attribute__((target("avx2"))) TileSums tile_sums_avx2(const GreyView& b, std::uint32_t x, std::uint32_t y,
                                                        std::uint32_t tw, std::uint32_t th) {
    return tile_sums_loop(b, x, y, tw, th);
}

// The tile sums at each level.
constexpr ByLevel<TileSums (*)(const GreyView&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)>
    kTileSums{
        .plain = tile_sums_plain, .ssse3 = tile_sums_plain, .avx2 = tile_sums_avx2, .avx512 = tile_sums_avx2};

}  // namespace

double tile_laplacian_sharpness(const GreyView& b, Region rg) {
    std::vector<double> values;
    for (std::uint32_t y = rg.y0; y + 3 <= rg.y1; y += 64) {
        const std::uint32_t th = std::min(rg.y1, y + 64) - y;
        for (std::uint32_t x = rg.x0; x + 3 <= rg.x1; x += 64) {
            const std::uint32_t tw = std::min(rg.x1, x + 64) - x;
            if (const auto v = tile_value(kTileSums.in_use()(b, x, y, tw, th), tw, th)) values.push_back(*v);
        }
    }
    if (values.empty()) return 0.0;
    const std::size_t k = std::min<std::size_t>(values.size() - 1, 2);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end(),
                     std::greater<>());
    return values[k];
}

Region centre_region(std::uint32_t w, std::uint32_t h) {
    const std::uint32_t cw = std::max(std::min(w, 64u), saturate_cast<std::uint32_t>(0.55 * w));
    const std::uint32_t ch = std::max(std::min(h, 64u), saturate_cast<std::uint32_t>(0.55 * h));
    return {(w - cw) / 2, (h - ch) / 2, (w - cw) / 2 + cw, (h - ch) / 2 + ch};
}

double sharpness_score_of_reduction(const GreyView& g, std::vector<std::uint8_t>* memory) {
    const std::uint32_t w = g.width, h = g.height;
    if (w < 3 || h < 3) return 0.0;
    // Cells of the soft-share measure are 64 x 64: blur them on the stack.
    std::array<std::uint8_t, 64 * 64> small;
    std::array<std::uint16_t, 64> small_sums;
    std::vector<std::uint8_t> own;
    std::vector<std::uint8_t>& large = memory ? *memory : own;
    std::vector<std::uint16_t> large_sums;
    std::uint8_t* out = small.data();
    std::uint16_t* sums = small_sums.data();
    if (w > 64 || h > 64) {
        large.resize(static_cast<std::size_t>(w) * h);  // every byte is written by the blur
        large_sums.resize(w);
        out = large.data();
        sums = large_sums.data();
    }
    kBlur.in_use()(g, out, sums);
    const GreyView b{out, w, h, w};
    const Region all{0, 0, w, h};
    const double whole = tile_laplacian_sharpness(b, all);
    const Region centre = centre_region(w, h);
    // A picture no bigger than the crop is its own centre.
    const double centre_value = centre == all ? whole : tile_laplacian_sharpness(b, centre);
    if (centre_value > 0.0) return nan_min(whole, 1.4 * centre_value);
    return whole;
}

double sharpness_score(const Picture& grey) {
    if (grey.width > 1024) return sharpness_score_of_reduction(grey_view(reduce_to_1024_wide(grey)));
    return sharpness_score_of_reduction(grey_view(grey));
}

double sharpness_score(const GreyView& grey) {
    if (grey.width > 1024) return sharpness_score(copy_grey(grey));
    return sharpness_score_of_reduction(grey);
}

namespace {

constexpr int kCell = 64;

// The tile sums from a cell kernel's lanes of v, v2, lap and lap2; lap2 lanes are unsigned (up to
// 3844 x 1020^2 < 2^32 over a cell).
template <std::size_t N>
TileSums total_of_lanes(const std::int32_t (&lanes)[4][N]) {
    TileSums s;
    for (std::size_t i = 0; i < N; ++i) {
        s.v += lanes[0][i];
        s.v2 += lanes[1][i];
        s.lap += lanes[2][i];
        s.lap2 += static_cast<std::uint32_t>(lanes[3][i]);
    }
    return s;
}

// The blur and the tile sums of one 64 x 64 cell with 16-bit lanes. The blurred cell sits in rows
// of 80 words with zero columns either side; Laplacians are taken at all 64 columns and the two
// edge columns masked out; rows start 16 bytes into a 32-byte line, so every access is unaligned. Divisions
// by 9 and 6 are multiply-highs, exact for sums up to 9 x 255.
__attribute__((target("avx2"))) TileSums cell_sums_avx2(const GreyView& g) {
    constexpr int kStride = 80, kLeft = 8;
    alignas(32) std::int16_t bb[kCell][kStride];
    alignas(32) std::uint16_t vs[kStride];
    std::fill(std::begin(vs), std::end(vs), 0);
    const __m256i third = _mm256_set1_epi16(7282), sixth = _mm256_set1_epi16(10923);
    for (int y = 0; y < kCell; ++y) {
        const int r0 = y > 0 ? y - 1 : 0;
        const int r1 = y + 1 < kCell ? y + 1 : y;
        __m256i sum[4] = {};
        for (int r = r0; r <= r1; ++r) {
            const std::uint8_t* row = g.row(static_cast<std::uint32_t>(r));
            for (int k = 0; k < 4; ++k)
                sum[k] = _mm256_add_epi16(
                    sum[k],
                    _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * k))));
        }
        for (int k = 0; k < 4; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(vs + kLeft + 16 * k), sum[k]);
        const int rows = r1 - r0 + 1;
        const __m256i divide = rows == 3 ? third : sixth;
        // Each column's neighbours come from the sums still in registers, moved one lane over:
        // loading them back from vs at an offset of one column would wait for the stores above.
        const __m256i zero = _mm256_setzero_si256();
        for (int k = 0; k < 4; ++k) {
            const __m256i before = k > 0 ? sum[k - 1] : zero;
            const __m256i after = k < 3 ? sum[k + 1] : zero;
            const __m256i left =
                _mm256_alignr_epi8(sum[k], _mm256_permute2x128_si256(sum[k], before, 0x03), 14);
            const __m256i right =
                _mm256_alignr_epi8(_mm256_permute2x128_si256(sum[k], after, 0x21), sum[k], 2);
            const __m256i h = _mm256_add_epi16(_mm256_add_epi16(left, sum[k]), right);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(&bb[y][kLeft + 16 * k]),
                                _mm256_mulhi_epu16(h, divide));
        }
        // The edge columns average 2 columns, not 3: 6 or 4 pixels, divided by constants.
        const auto edge = [rows](unsigned sum) {
            return static_cast<std::int16_t>(rows == 3 ? sum / 6 : sum / 4);
        };
        bb[y][kLeft] = edge(vs[kLeft] + vs[kLeft + 1]);
        bb[y][kLeft + kCell - 1] = edge(vs[kLeft + kCell - 2] + vs[kLeft + kCell - 1]);
        for (int x = 0; x < kLeft; ++x) bb[y][x] = bb[y][kLeft + kCell + x] = 0;
    }

    const __m256i ones = _mm256_set1_epi16(1);
    __m256i sv = _mm256_setzero_si256(), sv2 = _mm256_setzero_si256();
    for (int y = 0; y < kCell; ++y)
        for (int k = 0; k < 4; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&bb[y][kLeft + 16 * k]));
            sv = _mm256_add_epi32(sv, _mm256_madd_epi16(v, ones));
            sv2 = _mm256_add_epi32(sv2, _mm256_madd_epi16(v, v));
        }
    // Lane masks that drop column 0 (first vector) and column 63 (last vector).
    const __m256i keep_first =
        _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i keep_last =
        _mm256_setr_epi16(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0);
    __m256i sl = _mm256_setzero_si256(), sl2 = _mm256_setzero_si256();  // sl2 as unsigned lanes
    for (int y = 1; y + 1 < kCell; ++y)
        for (int k = 0; k < 4; ++k) {
            const std::int16_t* c = &bb[y][kLeft + 16 * k];
            const __m256i centre = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
            __m256i lap = _mm256_add_epi16(
                _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c - kStride)),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + kStride))),
                _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c - 1)),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 1))));
            lap = _mm256_sub_epi16(lap, _mm256_slli_epi16(centre, 2));
            if (k == 0) lap = _mm256_and_si256(lap, keep_first);
            if (k == 3) lap = _mm256_and_si256(lap, keep_last);
            sl = _mm256_add_epi32(sl, _mm256_madd_epi16(lap, ones));
            sl2 = _mm256_add_epi32(sl2, _mm256_madd_epi16(lap, lap));
        }
    alignas(32) std::int32_t lanes[4][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), sv);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), sv2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), sl);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[3]), sl2);
    return total_of_lanes(lanes);
}

// 32 words counting up from `first`.
constexpr std::array<std::uint16_t, 32> words_from(std::uint16_t first) {
    std::array<std::uint16_t, 32> w{};
    for (std::uint16_t i = 0; i < 32; ++i) w[i] = static_cast<std::uint16_t>(first + i);
    return w;
}
alignas(64) constexpr std::array<std::uint16_t, 32> kToLeft = words_from(31), kToRight = words_from(1);

// The same with 32 lanes: a row of the cell is two vectors. Rows of the blurred cell are 128
// words, the cell 64 bytes in, so that its loads stay within their cache lines; the word either
// side of it is zero.
__attribute__((target("avx512f,avx512bw"))) TileSums cell_sums_avx512(const GreyView& g) {
    constexpr int kStride = 128, kLeft = 32;
    alignas(64) std::int16_t bb[kCell][kStride];
    alignas(64) std::uint16_t vs[kCell];
    const __m512i third = _mm512_set1_epi16(7282), sixth = _mm512_set1_epi16(10923);
    const __m512i zero = _mm512_setzero_si512();
    // Words 31 and 32 up of (before, sums): each column's left neighbour; words 1 up of (sums,
    // after): its right one.
    const __m512i to_left = _mm512_load_si512(kToLeft.data()), to_right = _mm512_load_si512(kToRight.data());
    for (int y = 0; y < kCell; ++y) {
        const int r0 = y > 0 ? y - 1 : 0;
        const int r1 = y + 1 < kCell ? y + 1 : y;
        __m512i sum[2] = {zero, zero};
        for (int r = r0; r <= r1; ++r) {
            const std::uint8_t* row = g.row(static_cast<std::uint32_t>(r));
            for (int k = 0; k < 2; ++k)
                sum[k] = _mm512_add_epi16(
                    sum[k],
                    _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32 * k))));
        }
        _mm512_store_si512(vs, sum[0]);
        _mm512_store_si512(vs + 32, sum[1]);
        const int rows = r1 - r0 + 1;
        const __m512i divide = rows == 3 ? third : sixth;
        const __m512i left0 = _mm512_permutex2var_epi16(zero, to_left, sum[0]);
        const __m512i left1 = _mm512_permutex2var_epi16(sum[0], to_left, sum[1]);
        const __m512i right0 = _mm512_permutex2var_epi16(sum[0], to_right, sum[1]);
        const __m512i right1 = _mm512_permutex2var_epi16(sum[1], to_right, zero);
        _mm512_store_si512(
            &bb[y][kLeft],
            _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_add_epi16(left0, sum[0]), right0), divide));
        _mm512_store_si512(
            &bb[y][kLeft + 32],
            _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_add_epi16(left1, sum[1]), right1), divide));
        // The edge columns average 2 columns, not 3: 6 or 4 pixels, divided by constants.
        const auto edge = [rows](unsigned sum) {
            return static_cast<std::int16_t>(rows == 3 ? sum / 6 : sum / 4);
        };
        bb[y][kLeft] = edge(vs[0] + vs[1]);
        bb[y][kLeft + kCell - 1] = edge(vs[kCell - 2] + vs[kCell - 1]);
        bb[y][kLeft - 1] = bb[y][kLeft + kCell] = 0;
    }

    const __m512i ones = _mm512_set1_epi16(1);
    __m512i sv = zero, sv2 = zero;
    for (int y = 0; y < kCell; ++y)
        for (int k = 0; k < 2; ++k) {
            const __m512i v = _mm512_load_si512(&bb[y][kLeft + 32 * k]);
            sv = _mm512_add_epi32(sv, _mm512_madd_epi16(v, ones));
            sv2 = _mm512_add_epi32(sv2, _mm512_madd_epi16(v, v));
        }
    // Column 0 (first vector) and column 63 (last vector) are left out.
    const __mmask32 keep_first = ~__mmask32{1}, keep_last = ~(__mmask32{1} << 31);
    __m512i sl = zero, sl2 = zero;  // sl2 as unsigned lanes
    for (int y = 1; y + 1 < kCell; ++y)
        for (int k = 0; k < 2; ++k) {
            const std::int16_t* c = &bb[y][kLeft + 32 * k];
            const __m512i centre = _mm512_load_si512(c);
            __m512i lap = _mm512_add_epi16(
                _mm512_add_epi16(_mm512_load_si512(c - kStride), _mm512_load_si512(c + kStride)),
                _mm512_add_epi16(_mm512_loadu_si512(c - 1), _mm512_loadu_si512(c + 1)));
            lap = _mm512_maskz_sub_epi16(k == 0 ? keep_first : keep_last, lap, _mm512_slli_epi16(centre, 2));
            sl = _mm512_add_epi32(sl, _mm512_madd_epi16(lap, ones));
            sl2 = _mm512_add_epi32(sl2, _mm512_madd_epi16(lap, lap));
        }
    alignas(64) std::int32_t lanes[4][16];
    _mm512_store_si512(lanes[0], sv);
    _mm512_store_si512(lanes[1], sv2);
    _mm512_store_si512(lanes[2], sl);
    _mm512_store_si512(lanes[3], sl2);
    return total_of_lanes(lanes);
}

// A cell's score at each level: one tile that is also its own centre crop, so the score is that
// tile's value; the plain level takes the measure as a whole picture's, whose own kernels follow
// their tables.
double cell_score_avx2(const GreyView& g) {
    return tile_value(cell_sums_avx2(g), kCell, kCell).value_or(0.0);
}
double cell_score_avx512(const GreyView& g) {
    return tile_value(cell_sums_avx512(g), kCell, kCell).value_or(0.0);
}
constexpr ByLevel<double (*)(const GreyView&)> kCellScore{
    .plain = sharpness_score, .ssse3 = sharpness_score, .avx2 = cell_score_avx2, .avx512 = cell_score_avx512};

}  // namespace

double cell_sharpness_score(const GreyView& g) { return kCellScore.in_use()(g); }

}  // namespace pelvor::photo
