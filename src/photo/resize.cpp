#include "photo/resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pelvor::photo {
namespace {

// The taps of every output sample along one axis: the first source sample and the normalised
// weights, in source order. All arithmetic is 32-bit float, in the order the filter defines, so
// that every build gives the same bits.
struct Taps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> offset;  // into weights; offset[i + 1] - offset[i] taps
    std::vector<float> weights;
};

Taps make_taps(std::uint32_t n, std::uint32_t m) {
    Taps t;
    t.first.resize(m);
    t.offset.resize(std::size_t{m} + 1);
    const float ratio = static_cast<float>(n) / static_cast<float>(m);
    const float scale = ratio < 1.0f ? 1.0f : ratio;
    for (std::uint32_t i = 0; i < m; ++i) {
        const float c = (static_cast<float>(i) + 0.5f) * ratio;
        const auto lo = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(c - scale)), 0,
                                                 std::int64_t{n} - 1);
        const auto hi = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(c + scale)), lo + 1,
                                                 std::int64_t{n});
        const float centre = c - 0.5f;
        const std::size_t start = t.weights.size();
        float sum = 0.0f;
        for (std::int64_t j = lo; j < hi; ++j) {
            const float d = std::fabs((static_cast<float>(j) - centre) / scale);
            const float w = d < 1.0f ? 1.0f - d : 0.0f;
            t.weights.push_back(w);
            sum += w;
        }
        for (std::size_t k = start; k < t.weights.size(); ++k) t.weights[k] /= sum;
        t.first[i] = static_cast<std::uint32_t>(lo);
        t.offset[i] = static_cast<std::uint32_t>(start);
    }
    t.offset[m] = static_cast<std::uint32_t>(t.weights.size());
    return t;
}

// acc[k] = sum over taps of row_t[k] * w_t, taps added in source order starting from zero. Rows
// stream through two at a time (fewer passes over acc); each element's sum is independent and
// keeps its order, so the loops vectorise across the row.
template <typename T>
__attribute__((target_clones("avx2", "default"))) void accumulate_rows(
    float* __restrict acc, const T* __restrict src, std::size_t stride, std::size_t len,
    const float* __restrict w, std::uint32_t taps) {
    const T* row = src;
    std::uint32_t t = 0;
    if (taps >= 2) {
        const T* next = row + stride;
        const float w0 = w[0], w1 = w[1];
        for (std::size_t k = 0; k < len; ++k) acc[k] = static_cast<float>(row[k]) * w0 + static_cast<float>(next[k]) * w1;
        row += 2 * stride;
        t = 2;
    } else {
        const float w0 = w[0];
        for (std::size_t k = 0; k < len; ++k) acc[k] = static_cast<float>(row[k]) * w0;
        row += stride;
        t = 1;
    }
    for (; t + 2 <= taps; t += 2, row += 2 * stride) {
        const T* next = row + stride;
        const float wa = w[t], wb = w[t + 1];
        for (std::size_t k = 0; k < len; ++k) {
            acc[k] = (acc[k] + static_cast<float>(row[k]) * wa) + static_cast<float>(next[k]) * wb;
        }
    }
    if (t < taps) {
        const float wt = w[t];
        for (std::size_t k = 0; k < len; ++k) acc[k] += static_cast<float>(row[k]) * wt;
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

// Output rows are made kBatch at a time: their row sums are stored interleaved (sample k of row r
// at k * kBatch + r), so the column pass below works on kBatch rows with one vector operation per
// tap and channel. Each sample still adds its taps in source order, starting from zero.
constexpr unsigned kBatch = 8;

// kBatch floats: one operation per element, in the order written (no fused multiply-add). The
// buffers are plain floats, so loads and stores go through memcpy (no alignment assumed).
typedef float Lanes __attribute__((vector_size(kBatch * sizeof(float))));

template <unsigned Ch>
__attribute__((target_clones("avx2", "default"))) void combine_columns(
    float* __restrict sums, const float* __restrict mid, const std::uint32_t* first, const std::uint32_t* offset,
    const float* weights, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const float* w = weights + offset[x];
        const std::uint32_t n = offset[x + 1] - offset[x];
        const float* p = mid + std::size_t{first[x]} * Ch * kBatch;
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

template <typename T, unsigned Ch>
void resize_plane(const T* src, std::uint32_t sw, std::uint32_t sh, T* dst, std::uint32_t dw,
                  std::uint32_t dh) {
    const Taps rows = make_taps(sh, dh);
    const Taps cols = make_taps(sw, dw);
    const std::size_t stride = std::size_t{sw} * Ch;
    const std::size_t out_stride = std::size_t{dw} * Ch;
    std::vector<float> acc(stride);
    std::vector<float> mid(stride * kBatch, 0.0f);  // sample k of batch row r at k * kBatch + r
    std::vector<float> sums(out_stride * kBatch);
    const float max = static_cast<float>(static_cast<T>(~T{0}));
    for (std::uint32_t y0 = 0; y0 < dh; y0 += kBatch) {
        const unsigned batch = std::min<std::uint32_t>(kBatch, dh - y0);
        for (unsigned r = 0; r < batch; ++r) {
            const std::uint32_t y = y0 + r;
            accumulate_rows(acc.data(), src + std::size_t{rows.first[y]} * stride, stride, stride,
                            rows.weights.data() + rows.offset[y], rows.offset[y + 1] - rows.offset[y]);
            for (std::size_t k = 0; k < stride; ++k) mid[k * kBatch + r] = acc[k];
        }
        combine_columns<Ch>(sums.data(), mid.data(), cols.first.data(), cols.offset.data(), cols.weights.data(), dw);
        for (unsigned r = 0; r < batch; ++r) {
            T* out = dst + std::size_t{y0 + r} * out_stride;
            for (std::size_t k = 0; k < out_stride; ++k) out[k] = round_sample<T>(sums[k * kBatch + r], max);
        }
    }
}

template <typename T>
void resize_samples(const T* src, const Picture& p, T* dst, std::uint32_t dw, std::uint32_t dh) {
    switch (p.channels()) {
        case 1: return resize_plane<T, 1>(src, p.width, p.height, dst, dw, dh);
        case 2: return resize_plane<T, 2>(src, p.width, p.height, dst, dw, dh);
        case 3: return resize_plane<T, 3>(src, p.width, p.height, dst, dw, dh);
        default: return resize_plane<T, 4>(src, p.width, p.height, dst, dw, dh);
    }
}

}  // namespace

Picture resize_triangle(const Picture& src, std::uint32_t width, std::uint32_t height) {
    if (width == src.width && height == src.height) return src;
    Picture out;
    out.width = width;
    out.height = height;
    out.layout = src.layout;
    out.bits = src.bits;
    if (src.empty() || width == 0 || height == 0) {
        out.width = out.height = 0;
        return out;
    }
    const std::size_t n = std::size_t{width} * height * src.channels();
    if (src.bits == 16) {
        out.px16.resize(n);
        resize_samples(src.px16.data(), src, out.px16.data(), width, height);
    } else {
        out.px8.resize(n);
        resize_samples(src.px8.data(), src, out.px8.data(), width, height);
    }
    return out;
}

}  // namespace pelvor::photo
