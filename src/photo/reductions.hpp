// Several triangle reductions of one picture made in a single pass over its rows. Each source row
// is converted to floats once and added into every reduction that needs it while it is still in
// cache, instead of each reduction reading the whole picture again. Every result is bit for bit
// what resize_triangle gives: each sample still adds its taps in source order, from zero.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "photo/picture.hpp"
#include "util/unset_allocator.hpp"

namespace pelvor::photo {

using FloatBuffer = std::vector<float, util::UnsetAllocator<float>>;

// Buffers kept for the next user, each with the size it last had; a few dozen at most (past
// that the smallest goes).
template <typename Buffer>
class KeptBuffers {
public:
    // A buffer of n elements: the kept one that fits best, or a new one. The elements it held are
    // left as its last user left them, and it sets only those it grows by (a FloatBuffer not even
    // those): whoever takes a buffer writes each element before reading it.
    Buffer take(std::size_t n) {
        // The smallest kept buffer with room for n, else the largest (a larger one replaces it).
        const auto room = [&](const Buffer& v) { return v.capacity() >= n; };
        auto best = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (best == kept_.end())
                best = it;
            else if (room(*it) && (!room(*best) || it->capacity() < best->capacity()))
                best = it;
            else if (!room(*it) && !room(*best) && it->capacity() > best->capacity())
                best = it;
        }
        Buffer out;
        if (best != kept_.end()) {
            out = std::move(*best);
            kept_.erase(best);
        }
        if (out.capacity() < n) out = Buffer();  // nothing in it needs to move to the larger one
        out.resize(n);
        return out;
    }

    void give(Buffer buffer) {
        if (buffer.capacity() == 0) return;
        kept_.push_back(std::move(buffer));
        if (kept_.size() <= kMost) return;
        const auto smallest =
            std::min_element(kept_.begin(), kept_.end(),
                             [](const Buffer& a, const Buffer& b) { return a.capacity() < b.capacity(); });
        kept_.erase(smallest);
    }

private:
    static constexpr std::size_t kMost = 64;
    std::vector<Buffer> kept_;
};

// What the reductions of one photo after another lend each other: their working floats, and the
// samples of the 8-bit pictures they make, which whoever took the pictures gives back.
struct ReductionMemory {
    KeptBuffers<FloatBuffer> floats;
    KeptBuffers<std::vector<std::uint8_t>> samples;
};

class Reductions {
public:
    // For pictures of this size and colour type; targets are added before the first row. With
    // `memory`, the working buffers are taken from it and given back at the end, and the samples
    // of 8-bit reductions are taken from it.
    Reductions(std::uint32_t width, std::uint32_t height, PixelLayout layout, std::uint8_t bits,
               ReductionMemory* memory = nullptr);
    ~Reductions();
    Reductions(Reductions&&) noexcept;
    Reductions& operator=(Reductions&&) noexcept;

    // Adds a reduction to width x height (both at least 1) and answers its index for take().
    std::size_t add(std::uint32_t width, std::uint32_t height);

    // The next `count` source rows, from the top, each width * channels samples of the picture's
    // depth and `stride` samples after the one before.
    void feed(const std::uint8_t* rows, std::size_t stride, std::uint32_t count);
    void feed(const std::uint16_t* rows, std::size_t stride, std::uint32_t count);
    // Every row of a whole picture of the size and type given at construction.
    void feed_all(const Picture& picture);

    // The finished reduction, once every row has been fed; each can be taken once.
    Picture take(std::size_t index);

private:
    struct Target;
    struct Work;
    template <typename T>
    void feed_rows(const T* rows, std::size_t stride, std::uint32_t count);
    template <typename T>
    void feed_block(const T* rows, std::size_t stride, std::uint32_t count);
    void finish_rows(Target& t, std::uint32_t rows_fed);

    FloatBuffer buffer(std::size_t n);

    ReductionMemory* memory_ = nullptr;
    std::uint32_t width_, height_;
    PixelLayout layout_;
    std::uint8_t bits_;
    unsigned channels_ = 0;
    std::size_t stride_ = 0;  // samples in a row
    std::size_t padded_ = 0;  // the same rounded up to whole vectors
    std::uint32_t next_row_ = 0;
    FloatBuffer block_;  // one chunk of a block of source rows, in floats
    std::vector<Work> work_;
    std::vector<std::unique_ptr<Target>> targets_;
};

}  // namespace pelvor::photo
