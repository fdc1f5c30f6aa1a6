/*
 * Turns decoded photos into JPEG files kept in the previews folder. A rendition's name is a hash
 * of the photo's path, kind, modification time and size, so a changed photo maps to a new name.
 * Pictures are shrunk with a triangle filter only when they exceed the bound, converted to 8-bit
 * RGB when needed and encoded at quality 75. Writing goes through an atomic rename and is skipped
 * when a file of that name already exists.
 */
#include "photo/rendition/rendition.hpp"

#include <sys/stat.h>

#include <cmath>
#include <system_error>

#include "photo/file_age.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/resize.hpp"
#include "platform/path_text.hpp"
#include "util/folder_fd.hpp"
#include "util/sha256.hpp"
#include "util/staged_file.hpp"
#include "util/system_error.hpp"
#include "util/temporaries.hpp"

namespace pelvor::photo {
namespace {

std::optional<std::vector<std::uint8_t>> make_fitted(const Picture& p, std::uint32_t bound) {
    if (p.empty()) return std::nullopt;
    const auto [w, h] = fit_size(p.width, p.height, bound);
    // Example: 4000 x 3000 with bound 1600 gives 1600 x 1200, while 300 x 200 with bound 320 comes
    // back unchanged and is encoded without resizing.
    auto jpeg = encode_rendition_jpeg(w == p.width && h == p.height ? p : resize_triangle(p, w, h));
    if (!jpeg) return std::nullopt;
    return std::move(*jpeg);
}

}  // namespace

std::optional<std::filesystem::path> previews_dir(const platform::Folders& folders) {
    if (!folders.local_data) return std::nullopt;
    auto dir = *folders.local_data / "previews";
    std::error_code ec;
    // A failed creation, or a path that exists but is not a folder, gives none rather than a
    // folder that later writes would fail in.
    if (!util::make_folders(dir) || !std::filesystem::is_directory(dir, ec)) return std::nullopt;
    // Renditions that a killed process left half written go, once per run: the folder is large.
    util::remove_stale_temporaries_once(dir);
    return dir;
}

std::string preview_file_name(const std::filesystem::path& photo, std::string_view kind) {
    std::int64_t seconds = 0;
    std::uint64_t size = 0;
    struct stat st {};
    // When stat fails both fields stay 0, so a name is still made, from the path and kind alone.
    if (::stat(photo.c_str(), &st) == 0) {
        seconds = recorded_age(st);
        size = static_cast<std::uint64_t>(st.st_size);
    }
    util::Sha256 sha;
    const std::string text = platform::path_text(photo) + "|2|" + std::string(kind) + "|" +
                             std::to_string(seconds) + "|" + std::to_string(size);
    sha.update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    const auto digest = sha.finish();
    return util::to_hex(digest) + ".jpg";
}

std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t bound) {
    if (width <= bound && height <= bound) return {width, height};
    const double ratio = std::min(static_cast<double>(bound) / width, static_cast<double>(bound) / height);
    const auto side = [ratio](std::uint32_t v) {
        // Rounding can reach 0 for a very thin picture: 10000 x 1 with bound 320 gives ratio 0.032
        // and a height of 0, which the max clamps to 1.
        return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * ratio)));
    };
    return {side(width), side(height)};
}

std::expected<std::vector<std::uint8_t>, std::string> encode_rendition_jpeg(const Picture& picture) {
    const bool rgb8 = picture.layout == PixelLayout::RGB && picture.bits == 8;
    return encode_jpeg(rgb8 ? picture : to_rgb8(picture), 75);
}

std::optional<std::vector<std::uint8_t>> make_thumbnail_jpeg(const Picture& upright) {
    return make_fitted(upright, kThumbBound);
}

std::optional<std::vector<std::uint8_t>> make_preview_jpeg(const Picture& upright) {
    return make_fitted(upright, kPreviewBound);
}

std::expected<bool, std::string> store_rendition(const std::filesystem::path& target,
                                                 std::span<const std::uint8_t> jpeg,
                                                 util::FolderFlush flush) {
    std::error_code ec;
    // An error while checking counts as absent, so the write is tried; false means an existing
    // file was kept, true that a new one was written.
    if (std::filesystem::exists(target, ec)) return false;
    if (auto written = util::write_file_atomic(target, jpeg, flush); !written)
        return std::unexpected(util::system_error_text(written.error()));
    return true;
}

}  // namespace pelvor::photo
