// The reductions' kernels by level and the loops their levels share: each level's kernel is one
// of these loops compiled with that level's units, the plain ones in reductions_plain.cpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pelvor::photo::reduction_kernels {

// Source rows are taken kChunk samples across at a time (see Reductions::feed_block).
inline constexpr std::size_t kChunk = 256;
inline constexpr std::size_t kLanes = 16;

// acc[k] = (((acc[k] + rows[0][k] * w[0]) + rows[1][k] * w[1]) + ...), with acc[k] taken as 0
// for an output row whose taps start here (the same bits as the first product alone: every
// product is at least +0). Each element's sum is its own, so the vector width does not change the
// bits: each level takes vectors of its own register's width (a wider one is split by the compiler
// through the stack, several times slower than the plain loop), Step of them side by side to keep
// the adders busy, as each one's sums depend on the one before. n is a multiple of kStep * kLanes.
inline constexpr std::size_t kStep = 4;
template <std::size_t Lanes, std::size_t Step>
__attribute__((always_inline)) inline void add_taps_loop(float* __restrict acc, const float* __restrict rows,
                                                         const float* __restrict w, std::uint32_t taps,
                                                         std::size_t n, bool first) {
    // One operation per element, in the order written (no fused multiply-add).
    typedef float Vec __attribute__((vector_size(Lanes * sizeof(float))));
    static_assert(kStep * kLanes % (Step * Lanes) == 0);
    for (std::size_t k = 0; k < n; k += Step * Lanes) {
        Vec v[Step] = {};
        if (!first)
            for (std::size_t u = 0; u < Step; ++u) std::memcpy(&v[u], acc + k + u * Lanes, sizeof(Vec));
        for (std::uint32_t t = 0; t < taps; ++t) {
            const float wt = w[t];
            for (std::size_t u = 0; u < Step; ++u) {
                Vec s;
                std::memcpy(&s, rows + t * kChunk + k + u * Lanes, sizeof s);
                v[u] = v[u] + s * wt;
            }
        }
        for (std::size_t u = 0; u < Step; ++u) std::memcpy(acc + k + u * Lanes, &v[u], sizeof(Vec));
    }
}

// Limited to [0, max] and rounded to the nearest integer, halves up (away from zero, as every
// value here is non-negative). v - trunc(v) is exact in float, so this equals roundf, inline.
template <typename T>
inline T round_sample(float v, float max) {
    v = std::clamp(v, 0.0f, max);
    const auto whole = static_cast<std::uint32_t>(v);
    return static_cast<T>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1u : 0u));
}

// Output rows are finished kBatch at a time: their row sums are stored interleaved (sample k of
// row r at k * kBatch + r), so the column pass works on kBatch rows with one vector operation
// per tap and channel. Each sample still adds its taps in source order, starting from zero.
inline constexpr unsigned kBatch = 8;

// kBatch floats: one operation per element, in the order written (no fused multiply-add). The
// buffers are plain floats, so loads and stores go through memcpy (no alignment assumed).
typedef float Lanes __attribute__((vector_size(kBatch * sizeof(float))));

// Output columns x0 up to x1; mid holds the interleaved samples from sample `lo` of the rows on.
template <unsigned Ch>
__attribute__((always_inline)) inline void combine_columns_loop(
    float* __restrict sums, const float* __restrict mid, const std::uint32_t* first,
    const std::uint32_t* offset, const float* weights, std::uint32_t x0, std::uint32_t x1, std::size_t lo) {
    for (std::uint32_t x = x0; x < x1; ++x) {
        const float* w = weights + offset[x];
        const std::uint32_t n = offset[x + 1] - offset[x];
        const float* p = mid + (std::size_t{first[x]} * Ch - lo) * kBatch;
        Lanes s[Ch] = {};
        for (std::uint32_t t = 0; t < n; ++t) {
            const float wt = w[t];
            for (unsigned c = 0; c < Ch; ++c) {
                Lanes v;
                std::memcpy(&v, p + (t * Ch + c) * kBatch, sizeof v);
                s[c] += v * wt;
            }
        }
        std::memcpy(sums + std::size_t{x} * Ch * kBatch, s, sizeof s);
    }
}

typedef float V8 __attribute__((vector_size(8 * sizeof(float))));
// The same, read from and written to plain float buffers at any float boundary.
typedef float V8u __attribute__((vector_size(8 * sizeof(float)), aligned(alignof(float)), may_alias));
static_assert(kBatch == 8);

// An 8 x 8 block of floats turned about its diagonal: out[c] is column c of the rows a..h, each
// read from in[i] + at and the columns written `out_step` floats apart. Named vectors, not
// arrays, keep every step in registers.
__attribute__((always_inline)) inline void transpose8(const float* const* in, std::size_t at, float* out,
                                                      std::size_t out_step) {
    const V8 a = *reinterpret_cast<const V8u*>(in[0] + at), b = *reinterpret_cast<const V8u*>(in[1] + at),
             c = *reinterpret_cast<const V8u*>(in[2] + at), d = *reinterpret_cast<const V8u*>(in[3] + at),
             e = *reinterpret_cast<const V8u*>(in[4] + at), f = *reinterpret_cast<const V8u*>(in[5] + at),
             g = *reinterpret_cast<const V8u*>(in[6] + at), h = *reinterpret_cast<const V8u*>(in[7] + at);
    const V8 ab0 = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
    const V8 ab1 = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
    const V8 cd0 = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
    const V8 cd1 = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
    const V8 ef0 = __builtin_shufflevector(e, f, 0, 8, 1, 9, 4, 12, 5, 13);
    const V8 ef1 = __builtin_shufflevector(e, f, 2, 10, 3, 11, 6, 14, 7, 15);
    const V8 gh0 = __builtin_shufflevector(g, h, 0, 8, 1, 9, 4, 12, 5, 13);
    const V8 gh1 = __builtin_shufflevector(g, h, 2, 10, 3, 11, 6, 14, 7, 15);
    const V8 q0 = __builtin_shufflevector(ab0, cd0, 0, 1, 8, 9, 4, 5, 12, 13);
    const V8 q1 = __builtin_shufflevector(ab0, cd0, 2, 3, 10, 11, 6, 7, 14, 15);
    const V8 q2 = __builtin_shufflevector(ab1, cd1, 0, 1, 8, 9, 4, 5, 12, 13);
    const V8 q3 = __builtin_shufflevector(ab1, cd1, 2, 3, 10, 11, 6, 7, 14, 15);
    const V8 q4 = __builtin_shufflevector(ef0, gh0, 0, 1, 8, 9, 4, 5, 12, 13);
    const V8 q5 = __builtin_shufflevector(ef0, gh0, 2, 3, 10, 11, 6, 7, 14, 15);
    const V8 q6 = __builtin_shufflevector(ef1, gh1, 0, 1, 8, 9, 4, 5, 12, 13);
    const V8 q7 = __builtin_shufflevector(ef1, gh1, 2, 3, 10, 11, 6, 7, 14, 15);
    *reinterpret_cast<V8u*>(out) = __builtin_shufflevector(q0, q4, 0, 1, 2, 3, 8, 9, 10, 11);
    *reinterpret_cast<V8u*>(out + out_step) = __builtin_shufflevector(q1, q5, 0, 1, 2, 3, 8, 9, 10, 11);
    *reinterpret_cast<V8u*>(out + 2 * out_step) = __builtin_shufflevector(q2, q6, 0, 1, 2, 3, 8, 9, 10, 11);
    *reinterpret_cast<V8u*>(out + 3 * out_step) = __builtin_shufflevector(q3, q7, 0, 1, 2, 3, 8, 9, 10, 11);
    *reinterpret_cast<V8u*>(out + 4 * out_step) = __builtin_shufflevector(q0, q4, 4, 5, 6, 7, 12, 13, 14, 15);
    *reinterpret_cast<V8u*>(out + 5 * out_step) = __builtin_shufflevector(q1, q5, 4, 5, 6, 7, 12, 13, 14, 15);
    *reinterpret_cast<V8u*>(out + 6 * out_step) = __builtin_shufflevector(q2, q6, 4, 5, 6, 7, 12, 13, 14, 15);
    *reinterpret_cast<V8u*>(out + 7 * out_step) = __builtin_shufflevector(q3, q7, 4, 5, 6, 7, 12, 13, 14, 15);
}

// mid[k * 8 + r] = rows[r][k] for k < n, eight by eight: n may run up to a multiple of 8 past the
// row's samples (the rows are padded), and each row is read whole.
__attribute__((always_inline)) inline void interleave_loop(float* __restrict mid, const float* const* rows,
                                                           std::size_t n) {
    for (std::size_t k = 0; k < n; k += 8) transpose8(rows, k, mid + k * 8, 8);
}

typedef std::int32_t I8 __attribute__((vector_size(8 * sizeof(std::int32_t))));

// The first `rows` of a batch's combined samples (sample k of row b at sums[k * 8 + b]), rounded
// into rows `stride` samples long, `stride` samples apart.
template <typename T>
__attribute__((always_inline)) inline void store_rows_loop(T* __restrict out, const float* __restrict sums,
                                                           std::size_t stride, unsigned rows, float max) {
    const V8 zero = {}, top = zero + max, half = zero + 0.5f;
    std::size_t k = 0;
    typedef T T8 __attribute__((vector_size(8 * sizeof(T))));
    for (; k + 8 <= stride; k += 8) {
        alignas(32) float row[64];
        const float* in[8];
        for (int i = 0; i < 8; ++i) in[i] = sums + k * 8 + i * 8;
        transpose8(in, 0, row, 8);
        for (unsigned b = 0; b < rows; ++b) {
            // round_sample, lane by lane: a true comparison is -1 in its lane.
            V8 f;
            std::memcpy(&f, row + b * 8, sizeof f);
            f = f < zero ? zero : f;
            f = top < f ? top : f;
            const I8 whole = __builtin_convertvector(f, I8);
            const I8 v = whole - (f - __builtin_convertvector(whole, V8) >= half);
            // Every lane is within [0, max], so the narrowing keeps its value.
            const T8 narrow = __builtin_convertvector(v, T8);
            std::memcpy(out + b * stride + k, &narrow, sizeof narrow);
        }
    }
    for (; k < stride; ++k)
        for (unsigned b = 0; b < rows; ++b) out[b * stride + k] = round_sample<T>(sums[k * 8 + b], max);
}

// The plain level's kernels.
void add_taps_plain(float* __restrict acc, const float* __restrict rows, const float* __restrict w,
                    std::uint32_t taps, std::size_t n, bool first);
template <typename T>
void to_floats_plain(float* __restrict out, const T* __restrict in, std::size_t n);
template <unsigned Ch>
void combine_columns_plain(float* __restrict sums, const float* __restrict mid, const std::uint32_t* first,
                           const std::uint32_t* offset, const float* weights, std::uint32_t x0,
                           std::uint32_t x1, std::size_t lo);
void interleave_plain(float* __restrict mid, const float* const* rows, std::size_t n);
template <typename T>
void store_rows_plain(T* __restrict out, const float* __restrict sums, std::size_t stride, unsigned rows,
                      float max);

extern template void to_floats_plain(float*, const std::uint8_t*, std::size_t);
extern template void to_floats_plain(float*, const std::uint16_t*, std::size_t);
extern template void combine_columns_plain<1>(float*, const float*, const std::uint32_t*,
                                              const std::uint32_t*, const float*, std::uint32_t,
                                              std::uint32_t, std::size_t);
extern template void combine_columns_plain<2>(float*, const float*, const std::uint32_t*,
                                              const std::uint32_t*, const float*, std::uint32_t,
                                              std::uint32_t, std::size_t);
extern template void combine_columns_plain<3>(float*, const float*, const std::uint32_t*,
                                              const std::uint32_t*, const float*, std::uint32_t,
                                              std::uint32_t, std::size_t);
extern template void combine_columns_plain<4>(float*, const float*, const std::uint32_t*,
                                              const std::uint32_t*, const float*, std::uint32_t,
                                              std::uint32_t, std::size_t);
extern template void store_rows_plain(std::uint8_t*, const float*, std::size_t, unsigned, float);
extern template void store_rows_plain(std::uint16_t*, const float*, std::size_t, unsigned, float);

}  // namespace pelvor::photo::reduction_kernels
