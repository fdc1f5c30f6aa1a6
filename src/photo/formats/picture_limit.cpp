#include "photo/formats/decoders.hpp"
#include "photo/picture_budget.hpp"

namespace pelvor::photo {

std::optional<std::string> exceeds_picture_limit(std::uint64_t width, std::uint64_t height,
                                                 std::uint64_t bytes_per_pixel) {
    // Each factor is below 2^32 and bytes_per_pixel is small, so the product cannot wrap.
    if (width * height > kMaxPictureBytes || width * height * bytes_per_pixel > kMaxPictureBytes) {
        return "the picture is too large: its samples would need more than 512 MiB";
    }
    return std::nullopt;
}

std::expected<std::shared_ptr<const void>, std::string> claim_picture(std::uint64_t width,
                                                                      std::uint64_t height,
                                                                      std::uint64_t bytes_per_pixel,
                                                                      std::uint64_t decoder_bytes) {
    if (auto refused = exceeds_picture_limit(width, height, bytes_per_pixel))
        return std::unexpected(*refused);
    auto claim =
        PictureBudget::shared().claim(picture_claim_bytes(width, height, bytes_per_pixel, decoder_bytes));
    if (!claim) {
        return std::unexpected(std::string(
            "the picture is too large: measuring it would need more memory than is set aside for pictures"));
    }
    return std::make_shared<const PictureBudget::Claim>(std::move(*claim));
}

}  // namespace pelvor::photo
