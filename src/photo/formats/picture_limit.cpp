#include <algorithm>
#include <utility>

#include "photo/formats/decoders.hpp"
#include "photo/picture_budget.hpp"

namespace pelvor::photo {
namespace {

// Beside each pixel across the picture (its longer side, as it may be turned): the rows of its
// reductions' running sums in 32-bit floats, and the strips of rows handed to them.
constexpr std::uint64_t kRowBytesPerColumn = 4096;

thread_local ClaimWatch* watch = nullptr;
thread_local HeldFileBytes* held_file = nullptr;

}  // namespace

std::optional<std::string> exceeds_picture_limit(std::uint64_t width, std::uint64_t height,
                                                 std::uint64_t bytes_per_pixel) {
    // Each factor is below 2^32 and bytes_per_pixel is small, so the product cannot wrap.
    if (width * height > kMaxPictureBytes || width * height * bytes_per_pixel > kMaxPictureBytes) {
        return "the picture is too large: its samples would need more than 512 MiB";
    }
    return std::nullopt;
}

std::uint64_t picture_claim_bytes(const PictureMemory& m) {
    const std::uint64_t pixels = m.width * m.height;
    const std::uint64_t held = m.held ? pixels * m.bytes_per_pixel : 0;
    // Measuring: the whole bad-shot grey (kept for the face steps of a picture measured from its
    // rows, and for one at most 1024 wide), a 16-bit picture's own grey for its sharpness, a small
    // picture's RGB and turned copies, and the rows of the reductions.
    std::uint64_t measuring = pixels;
    if (m.wide) measuring += pixels;
    const std::uint64_t side = std::max(m.width, m.height);
    if (side <= kMeasuredWholeUpTo) measuring += pixels * (3 + m.bytes_per_pixel);
    measuring += side * kRowBytesPerColumn;
    return held + std::max(m.decoding_bytes, measuring + m.source_bytes);
}

std::expected<std::shared_ptr<const void>, std::string> claim_picture(const PictureMemory& m) {
    if (auto refused = exceeds_picture_limit(m.width, m.height, m.bytes_per_pixel))
        return std::unexpected(*refused);
    const std::uint64_t bytes = picture_claim_bytes(m);
    const auto too_large = [] {
        return std::unexpected(std::string(
            "the picture is too large: measuring it would need more memory than is set aside for pictures"));
    };
    if (watch) {
        watch->asked_.push_back(bytes);
        return too_large();
    }
    auto claim = held_file ? held_file->claim(bytes) : PictureBudget::shared().claim(bytes);
    if (!claim) return too_large();
    return std::make_shared<const PictureBudget::Claim>(std::move(*claim));
}

HeldFileBytes::HeldFileBytes(std::uint64_t bytes, std::optional<PictureBudget::Claim> counted,
                             std::uint64_t ready, bool may_refuse)
    : bytes_(bytes),
      ready_(counted ? ready : 0),
      may_refuse_(may_refuse),
      outer_(std::exchange(held_file, this)) {
    if (counted) counted_.emplace(std::move(*counted));
}

HeldFileBytes::~HeldFileBytes() { held_file = outer_; }

std::shared_ptr<const void> HeldFileBytes::take_claim() {
    if (!counted_) return nullptr;
    auto claim = std::make_shared<const PictureBudget::Claim>(std::move(*counted_));
    counted_.reset();
    return claim;
}

std::optional<PictureBudget::Claim> HeldFileBytes::claim(std::uint64_t picture) {
    PictureBudget& budget = PictureBudget::shared();
    if (wanted_) return std::nullopt;  // the file is to be read again
    if (ready_ && picture <= ready_) {
        ready_ = 0;
        return budget.split(*counted_, picture);
    }
    ready_ = 0;
    if (bytes_ == 0) return budget.claim(picture);
    if (counted_) {
        auto claim = budget.claim(picture);
        if (!claim && may_refuse_) wanted_ = picture;
        return claim;
    }
    // Never the picture alone: the bytes would be held beside it uncounted.
    if (picture > budget.capacity() || bytes_ > budget.capacity() - picture) return std::nullopt;
    auto both = budget.claim(picture + bytes_);
    if (!both) return std::nullopt;
    auto claim = budget.split(*both, picture);
    counted_.emplace(std::move(*both));
    return claim;
}

ClaimWatch::ClaimWatch() : outer_(std::exchange(watch, this)) {}
ClaimWatch::~ClaimWatch() { watch = outer_; }

}  // namespace pelvor::photo
