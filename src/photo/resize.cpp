#include "photo/resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

// acc[k] = sum over taps of row_t[k] * w_t, taps added in source order. Each element's sum is
// independent, so this vectorises across the row without reordering any element's additions.
template <typename T>
__attribute__((target_clones("avx2", "default"))) void accumulate_rows(
    float* __restrict acc, const T* __restrict src, std::size_t stride, std::size_t len,
    const float* __restrict w, std::uint32_t taps) {
    const T* row = src;
    const float w0 = w[0];
    for (std::size_t k = 0; k < len; ++k) acc[k] = static_cast<float>(row[k]) * w0;
    for (std::uint32_t t = 1; t < taps; ++t) {
        row += stride;
        const float wt = w[t];
        for (std::size_t k = 0; k < len; ++k) acc[k] += static_cast<float>(row[k]) * wt;
    }
}

template <typename T, unsigned Ch>
void combine_columns(T* __restrict out, const float* __restrict acc, const Taps& taps,
                     std::uint32_t width, float max) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const float* w = taps.weights.data() + taps.offset[x];
        const std::uint32_t n = taps.offset[x + 1] - taps.offset[x];
        const float* p = acc + std::size_t{taps.first[x]} * Ch;
        float s[Ch];
        for (unsigned c = 0; c < Ch; ++c) s[c] = 0.0f;
        for (std::uint32_t t = 0; t < n; ++t) {
            for (unsigned c = 0; c < Ch; ++c) s[c] += p[t * Ch + c] * w[t];
        }
        for (unsigned c = 0; c < Ch; ++c) {
            const float v = std::clamp(s[c], 0.0f, max);
            out[std::size_t{x} * Ch + c] = static_cast<T>(std::round(v));
        }
    }
}

template <typename T, unsigned Ch>
void resize_plane(const T* src, std::uint32_t sw, std::uint32_t sh, T* dst, std::uint32_t dw,
                  std::uint32_t dh) {
    const Taps rows = make_taps(sh, dh);
    const Taps cols = make_taps(sw, dw);
    const std::size_t stride = std::size_t{sw} * Ch;
    std::vector<float> acc(stride);
    const float max = static_cast<float>(static_cast<T>(~T{0}));
    for (std::uint32_t y = 0; y < dh; ++y) {
        accumulate_rows(acc.data(), src + std::size_t{rows.first[y]} * stride, stride, stride,
                        rows.weights.data() + rows.offset[y], rows.offset[y + 1] - rows.offset[y]);
        combine_columns<T, Ch>(dst + std::size_t{y} * dw * Ch, acc.data(), cols, dw, max);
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
