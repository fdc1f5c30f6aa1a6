// Several triangle reductions of one picture made in a single pass over its rows. Each source row
// is converted to floats once and added into every reduction that needs it while it is still in
// cache, instead of each reduction reading the whole picture again. Every result is bit for bit
// what resize_triangle gives: each sample still adds its taps in source order, from zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "photo/picture.hpp"

namespace pelvor::photo {

// Gives elements no value when a vector grows: a buffer whose every element is written before it
// is read need not be zeroed first.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using FloatBuffer = std::vector<float, UnsetAllocator<float>>;

// Float buffers kept for the next user, each with the size it last had.
class FloatMemory {
public:
    // A buffer of n floats: the kept one that fits best, or a new one. No float is set: the
    // kept ones hold what their last user left, and whoever takes a buffer writes each float
    // before reading it.
    FloatBuffer take(std::size_t n);
    void give(FloatBuffer buffer);

private:
    std::vector<FloatBuffer> kept_;
};

class Reductions {
public:
    // For pictures of this size and colour type; targets are added before the first row. With
    // `memory`, the working buffers are taken from it and given back at the end.
    Reductions(std::uint32_t width, std::uint32_t height, PixelLayout layout, std::uint8_t bits,
               FloatMemory* memory = nullptr);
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

    FloatMemory* memory_ = nullptr;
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
