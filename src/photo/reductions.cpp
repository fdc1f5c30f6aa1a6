#include "photo/reductions.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "photo/reduction_kernels.hpp"
#include "photo/vector_units.hpp"

namespace pelvor::photo {
namespace {

// The taps of every output sample along one axis: the first source sample and the normalised
// weights, in source order. All arithmetic is 32-bit float, in the order the filter defines, so
// that every build gives the same bits.
struct Taps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> offset;  // into weights; offset[i + 1] - offset[i] taps
    std::vector<float> weights;

    std::uint32_t count(std::uint32_t i) const { return offset[i + 1] - offset[i]; }
    std::uint32_t end(std::uint32_t i) const { return first[i] + count(i); }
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
        // The taps at either end may weigh nothing: their products are +0, and adding +0 to a
        // sum of non-negative products leaves it as it is, so they are left out. One tap stays.
        std::size_t skip = 0;
        while (start + skip + 1 < t.weights.size() && t.weights[start + skip] == 0.0f) ++skip;
        while (t.weights.size() > start + skip + 1 && t.weights.back() == 0.0f) t.weights.pop_back();
        t.weights.erase(t.weights.begin() + static_cast<std::ptrdiff_t>(start),
                        t.weights.begin() + static_cast<std::ptrdiff_t>(start + skip));
        t.first[i] = static_cast<std::uint32_t>(lo + static_cast<std::int64_t>(skip));
        t.offset[i] = static_cast<std::uint32_t>(start);
    }
    t.offset[m] = static_cast<std::uint32_t>(t.weights.size());
    return t;
}

using namespace reduction_kernels;

// Source rows are taken kBlock at a time and kChunk samples across at a time: the chunk of a
// block, in floats, stays in the first-level cache while every output row that needs it adds its
// taps, holding its sums in registers across the block. Each output row's full-width sums are
// read and written once a block, so a taller block moves less memory; 16 rows is what the JPEG
// decoder hands over at a time, and taller strips no longer fit in cache beside those sums.
constexpr std::uint32_t kBlock = 16;

__attribute__((target("avx512f"))) void add_taps_avx512(float* __restrict acc, const float* __restrict rows,
                                                        const float* __restrict w, std::uint32_t taps,
                                                        std::size_t n, bool first) {
    add_taps_loop<16, 4>(acc, rows, w, taps, n, first);
}
__attribute__((target("avx2"))) void add_taps_avx2(float* __restrict acc, const float* __restrict rows,
                                                   const float* __restrict w, std::uint32_t taps,
                                                   std::size_t n, bool first) {
    add_taps_loop<8, 8>(acc, rows, w, taps, n, first);
}

// Samples to floats: with the vector units the processor has, 16 or 8 at a time (the compiler's
// own vector loop for this goes through 16-bit steps and is several times slower).

// Every lane. (The masked forms say what lanes outside the mask hold, where the plain ones leave
// that undefined and GCC 12 then warns of values used unset.)
constexpr __mmask16 kAll = 0xffff;

// 16 samples from `in` on, each widened to 32 bits.
__attribute__((target("avx512f"))) inline __m512i widen16(const std::uint8_t* in) {
    return _mm512_maskz_cvtepu8_epi32(kAll, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
}
__attribute__((target("avx512f"))) inline __m512i widen16(const std::uint16_t* in) {
    return _mm512_maskz_cvtepu16_epi32(kAll, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
}

// The same, 8 samples.
__attribute__((target("avx2"))) inline __m256i widen8(const std::uint8_t* in) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)));
}
__attribute__((target("avx2"))) inline __m256i widen8(const std::uint16_t* in) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
}

template <typename T>
__attribute__((target("avx512f"))) void to_floats_avx512(float* __restrict out, const T* __restrict in,
                                                         std::size_t n) {
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) _mm512_storeu_ps(out + k, _mm512_maskz_cvtepi32_ps(kAll, widen16(in + k)));
    to_floats_plain(out + k, in + k, n - k);
}

template <typename T>
__attribute__((target("avx2"))) void to_floats_avx2(float* __restrict out, const T* __restrict in,
                                                    std::size_t n) {
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) _mm256_storeu_ps(out + k, _mm256_cvtepi32_ps(widen8(in + k)));
    to_floats_plain(out + k, in + k, n - k);
}

// The column pass's kernel for AVX2 (also at the AVX-512 level: its vectors are 8 floats).
template <unsigned Ch>
__attribute__((target("avx2"))) void combine_columns_avx2(float* __restrict sums, const float* __restrict mid,
                                                          const std::uint32_t* first,
                                                          const std::uint32_t* offset, const float* weights,
                                                          std::uint32_t x0, std::uint32_t x1,
                                                          std::size_t lo) {
    combine_columns_loop<Ch>(sums, mid, first, offset, weights, x0, x1, lo);
}

__attribute__((target("avx2"))) void interleave_avx2(float* __restrict mid, const float* const* rows,
                                                     std::size_t n) {
    interleave_loop(mid, rows, n);
}

template <typename T>
__attribute__((target("avx2"))) void store_rows_avx2(T* __restrict out, const float* __restrict sums,
                                                     std::size_t stride, unsigned rows, float max) {
    store_rows_loop(out, sums, stride, rows, max);
}

// Each family's kernel at each level.
constexpr ByLevel<void (*)(float*, const float*, const float*, std::uint32_t, std::size_t, bool)> kAddTaps{
    .plain = add_taps_plain, .ssse3 = add_taps_plain, .avx2 = add_taps_avx2, .avx512 = add_taps_avx512};
template <typename T>
constexpr ByLevel<void (*)(float*, const T*, std::size_t)> kToFloats{.plain = to_floats_plain<T>,
                                                                     .ssse3 = to_floats_plain<T>,
                                                                     .avx2 = to_floats_avx2<T>,
                                                                     .avx512 = to_floats_avx512<T>};
template <unsigned Ch>
constexpr ByLevel<void (*)(float*, const float*, const std::uint32_t*, const std::uint32_t*, const float*,
                           std::uint32_t, std::uint32_t, std::size_t)>
    kCombineColumns{.plain = combine_columns_plain<Ch>,
                    .ssse3 = combine_columns_plain<Ch>,
                    .avx2 = combine_columns_avx2<Ch>,
                    .avx512 = combine_columns_avx2<Ch>};
constexpr ByLevel<void (*)(float*, const float* const*, std::size_t)> kInterleave{
    .plain = interleave_plain, .ssse3 = interleave_plain, .avx2 = interleave_avx2, .avx512 = interleave_avx2};
template <typename T>
constexpr ByLevel<void (*)(T*, const float*, std::size_t, unsigned, float)> kStoreRows{
    .plain = store_rows_plain<T>,
    .ssse3 = store_rows_plain<T>,
    .avx2 = store_rows_avx2<T>,
    .avx512 = store_rows_avx2<T>};

void combine(unsigned channels, float* sums, const float* mid, const Taps& cols, std::uint32_t x0,
             std::uint32_t x1, std::size_t lo) {
    const std::uint32_t* first = cols.first.data();
    const std::uint32_t* offset = cols.offset.data();
    const float* weights = cols.weights.data();
    switch (channels) {
        case 1:
            return kCombineColumns<1>.in_use()(sums, mid, first, offset, weights, x0, x1, lo);
        case 2:
            return kCombineColumns<2>.in_use()(sums, mid, first, offset, weights, x0, x1, lo);
        case 3:
            return kCombineColumns<3>.in_use()(sums, mid, first, offset, weights, x0, x1, lo);
        default:
            return kCombineColumns<4>.in_use()(sums, mid, first, offset, weights, x0, x1, lo);
    }
}

// A batch's output columns go through the column pass a few at a time, each group's source
// samples interleaved just before: the interleaved samples of a group (at most this many across,
// unless one column alone needs more) stay in the first-level cache instead of a whole batch's
// going out to memory and back.
constexpr std::size_t kSpan = 1024;

}  // namespace

struct Reductions::Target {
    std::uint32_t width, height;
    Taps rows, cols;
    std::uint32_t done = 0;   // output rows finished, in order
    std::uint32_t slots = 1;  // rows open or finished and waiting for the rest of their batch
    FloatBuffer acc;          // slots rows of row sums, output row y in slot y % slots
    FloatBuffer mid;          // a batch, interleaved, for a group of its columns at a time
    FloatBuffer sums;
    Picture out;
    bool taken = false;
};

Reductions::Reductions(std::uint32_t width, std::uint32_t height, PixelLayout layout, std::uint8_t bits,
                       ReductionMemory* memory)
    : memory_(memory), width_(width), height_(height), layout_(layout), bits_(bits) {
    Picture probe;
    probe.layout = layout;
    channels_ = probe.channels();
    stride_ = std::size_t{width} * channels_;
    padded_ = (stride_ + kStep * kLanes - 1) / (kStep * kLanes) * (kStep * kLanes);
    block_ = buffer(kBlock * kChunk);
}

// Every buffer is written before it is read: the block by each chunk's rows, an output row's sums
// by its first tap, the interleaved and the combined samples by the column pass. Lanes of slots
// that hold no open row are carried through a short last batch and never read.
FloatBuffer Reductions::buffer(std::size_t n) {
    if (memory_) return memory_->floats.take(n);
    return FloatBuffer(n);
}

Reductions::~Reductions() {
    if (!memory_) return;
    memory_->floats.give(std::move(block_));
    for (auto& t : targets_) {
        memory_->floats.give(std::move(t->acc));
        memory_->floats.give(std::move(t->mid));
        memory_->floats.give(std::move(t->sums));
    }
}
Reductions::Reductions(Reductions&&) noexcept = default;
Reductions& Reductions::operator=(Reductions&&) noexcept = default;

std::size_t Reductions::add(std::uint32_t width, std::uint32_t height) {
    assert(next_row_ == 0 && width > 0 && height > 0);
    auto t = std::make_unique<Target>();
    t->width = width;
    t->height = height;
    t->rows = make_taps(height_, height);
    t->cols = make_taps(width_, width);
    // Output rows open at their first tap and are finished after the block of their last, both
    // in order: the most that are open together is the largest number whose taps meet any
    // kBlock consecutive source rows.
    std::uint32_t most = 1;
    for (std::uint32_t j = 0, lo = 0, hi = 0; j < height_; ++j) {
        while (lo < height && t->rows.end(lo) <= j) ++lo;
        while (hi < height && t->rows.first[hi] < j + kBlock) ++hi;
        most = std::max(most, hi - lo);
    }
    t->slots = most + kBatch;
    t->acc = buffer(padded_ * t->slots);
    t->mid = buffer(padded_ * kBatch);
    t->sums = buffer(std::size_t{width} * channels_ * kBatch);
    t->out.width = width;
    t->out.height = height;
    t->out.layout = layout_;
    t->out.bits = bits_;
    const std::size_t n = std::size_t{width} * height * channels_;
    // Every sample is written by the column pass.
    if (bits_ == 16)
        t->out.px16.resize(n);
    else if (memory_)
        t->out.px8 = memory_->samples.take(n);
    else
        t->out.px8.resize(n);
    targets_.push_back(std::move(t));
    return targets_.size() - 1;
}

void Reductions::feed(const std::uint8_t* rows, std::size_t stride, std::uint32_t count) {
    feed_rows(rows, stride, count);
}

void Reductions::feed(const std::uint16_t* rows, std::size_t stride, std::uint32_t count) {
    feed_rows(rows, stride, count);
}

void Reductions::feed_all(const Picture& picture) {
    assert(picture.width == width_ && picture.height == height_ && picture.bits == bits_);
    if (picture.bits == 16)
        feed(picture.px16.data(), stride_, picture.height);
    else
        feed(picture.px8.data(), stride_, picture.height);
}

template <typename T>
void Reductions::feed_rows(const T* rows, std::size_t stride, std::uint32_t count) {
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min(kBlock, count - done);
        feed_block(rows + done * stride, stride, n);
        done += n;
    }
}

// One output row's taps among the rows of a block.
struct Reductions::Work {
    float* acc;
    const float* weights;
    std::uint32_t from;  // the block row of the first of them
    std::uint32_t taps;
    bool first;  // the row's taps start in this block
};

template <typename T>
void Reductions::feed_block(const T* rows, std::size_t stride, std::uint32_t count) {
    const std::uint32_t j0 = next_row_, j1 = j0 + count;
    next_row_ = j1;
    work_.clear();
    for (auto& tp : targets_) {
        Target& t = *tp;
        for (std::uint32_t y = t.done; y < t.height && t.rows.first[y] < j1; ++y) {
            const std::uint32_t from = std::max(t.rows.first[y], j0);
            const std::uint32_t to = std::min(t.rows.end(y), j1);
            if (from >= to) continue;
            work_.push_back({t.acc.data() + (y % t.slots) * padded_,
                             t.rows.weights.data() + t.rows.offset[y] + (from - t.rows.first[y]), from - j0,
                             to - from, from == t.rows.first[y]});
        }
    }
    for (std::size_t k0 = 0; k0 < stride_; k0 += kChunk) {
        const std::size_t len = std::min(kChunk, stride_ - k0);
        const std::size_t lanes = (len + kStep * kLanes - 1) / (kStep * kLanes) * (kStep * kLanes);
        // The next chunk of each row is fetched while this one is worked on: the rows are far
        // apart, too many short runs at once for the processor to foresee.
        const std::size_t next = k0 + kChunk, next_end = std::min(next + kChunk, stride_);
        for (std::uint32_t r = 0; next < stride_ && r < count; ++r) {
            const char* from = reinterpret_cast<const char*>(rows + r * stride + next);
            for (std::size_t b = 0; b < (next_end - next) * sizeof(T); b += 64) __builtin_prefetch(from + b);
        }
        for (std::uint32_t r = 0; r < count; ++r) {
            float* out = block_.data() + r * kChunk;
            kToFloats<T>.in_use()(out, rows + r * stride + k0, len);
            std::fill(out + len, out + lanes, 0.0f);
        }
        for (const Work& w : work_)
            kAddTaps.in_use()(w.acc + k0, block_.data() + w.from * kChunk, w.weights, w.taps, lanes, w.first);
    }
    for (auto& tp : targets_) finish_rows(*tp, j1);
}

// Output rows whose last tap has been added wait in their slots for the rest of their batch; a
// full batch (or the last) is interleaved and goes through the column pass.
void Reductions::finish_rows(Target& t, std::uint32_t rows_fed) {
    const float max = bits_ == 16 ? 65535.0f : 255.0f;
    for (; t.done < t.height && t.rows.end(t.done) <= rows_fed; ++t.done) {
        const std::uint32_t y = t.done;
        const unsigned r = y % kBatch;
        if (r + 1 < kBatch && y + 1 < t.height) continue;
        // Past the last row of a short batch the slots hold rows still open: their lanes are
        // carried along and never read.
        const float* rows[kBatch];
        for (unsigned b = 0; b < kBatch; ++b) rows[b] = t.acc.data() + ((y - r + b) % t.slots) * padded_;
        for (std::uint32_t x0 = 0; x0 < t.width;) {
            // From a multiple of 8 samples, as interleave takes them.
            const std::size_t lo = std::size_t{t.cols.first[x0]} * channels_ / 8 * 8;
            std::uint32_t x1 = x0 + 1;
            while (x1 < t.width && std::size_t{t.cols.end(x1)} * channels_ - lo <= kSpan) ++x1;
            const std::size_t hi = std::size_t{t.cols.end(x1 - 1)} * channels_;
            const float* from[kBatch];
            for (unsigned b = 0; b < kBatch; ++b) from[b] = rows[b] + lo;
            kInterleave.in_use()(t.mid.data(), from, hi - lo);
            combine(channels_, t.sums.data(), t.mid.data(), t.cols, x0, x1, lo);
            x0 = x1;
        }
        const std::size_t out_stride = std::size_t{t.width} * channels_;
        const std::size_t at = std::size_t{y - r} * out_stride;
        if (bits_ == 16)
            kStoreRows<std::uint16_t>.in_use()(t.out.px16.data() + at, t.sums.data(), out_stride, r + 1, max);
        else
            kStoreRows<std::uint8_t>.in_use()(t.out.px8.data() + at, t.sums.data(), out_stride, r + 1, max);
    }
}

Picture Reductions::take(std::size_t index) {
    Target& t = *targets_.at(index);
    assert(t.done == t.height && !t.taken);
    t.taken = true;
    return std::move(t.out);
}

}  // namespace pelvor::photo
