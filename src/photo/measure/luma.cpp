#include "photo/measure/luma.hpp"

#include <immintrin.h>

#include "photo/measure/plain_kernels.hpp"
#include "photo/vector_units.hpp"

namespace pelvor::photo {
namespace {

// The quotient of luma.hpp with floats, by a multiply instead of a division: the sum is below 2^22, so
// it and the sum plus one half are exact as floats. (sum + 0.5) / 10000 lies at least 0.00005
// from every integer, and the product by the float nearest 1/10000 is within 0.00004 of it
// (two roundings of at most 2^-24 each, on values below 256), so truncating it is exact.
__attribute__((target("avx2"))) void luma_avx2(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    // Each 128-bit half takes four pixels (12 bytes); words R,G and B,0 per pixel go through
    // multiply-add with the weights.
    const __m256i rg = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1,  //
                                        0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
    const __m256i bz = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,  //
                                        2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    const __m256i w_rg = _mm256_set1_epi32((7152 << 16) | 2126);
    const __m256i w_b = _mm256_set1_epi32(722);
    const __m256 half = _mm256_set1_ps(0.5f), ten_thousandth = _mm256_set1_ps(1.0f / 10000.0f);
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
            y[h] = _mm256_cvttps_epi32(
                _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(sum), half), ten_thousandth));
        }
        // Pack 2 x 8 values to 16 bytes; the packs work per 128-bit lane, hence the reordering.
        const __m256i words = _mm256_packus_epi32(y[0], y[1]);    // 0-3 8-11 | 4-7 12-15
        const __m256i bytes = _mm256_packus_epi16(words, words);  // per lane: 8 bytes twice
        const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm256_castsi256_si128(ordered));
    }
    luma_plain(src + 3 * i, dst + i, n - i);
}

// The bad-shot grey at each level.
constexpr ByLevel<void (*)(const std::uint8_t*, std::uint8_t*, std::size_t)> kLuma{
    .plain = luma_plain, .ssse3 = luma_plain, .avx2 = luma_avx2, .avx512 = luma_avx2};

}  // namespace

void luma_row(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n) { kLuma.in_use()(rgb, grey, n); }

}  // namespace pelvor::photo
