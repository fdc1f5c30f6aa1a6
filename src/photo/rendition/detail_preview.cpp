// The full-size upright JPEG of a RAW or HEIC/HEIF photo for the detail view, made on the first
// request for a version of the photo and reused afterwards; every other photo is its own file.
#include "photo/rendition/detail_preview.hpp"

#include <exception>

#include "photo/formats/file_bytes.hpp"
#include "photo/formats/reader.hpp"
#include "photo/rendition/rendition.hpp"
#include "platform/path_text.hpp"

namespace pelvor::photo {
namespace {

std::expected<std::string, std::string> detail_preview_job(const std::string& path_arg,
                                                           const platform::Folders& folders) {
    const std::filesystem::path path(path_arg);
    const bool raw = is_raw_path(path);
    if (!raw && !is_heic_path(path)) return path_arg;
    const auto dir = previews_dir(folders);
    if (!dir) return path_arg;
    const auto target = *dir / preview_file_name(path, kDetailKind);
    std::error_code ec;
    // Files under rendition names are only ever renamed into place whole, so one that exists
    // is complete.
    if (std::filesystem::exists(target, ec)) return platform::path_text(target);

    Picture upright;
    if (raw) {
        const auto bytes = read_file_bytes(path);
        if (!bytes) return std::unexpected(bytes.error());
        auto picture = decode_raw_upright(*bytes, read_tiff_metadata(*bytes));
        if (!picture) return std::unexpected(picture.error());
        upright = std::move(*picture);
    } else {
        auto picture = read_upright_heic(path);
        if (!picture) return std::unexpected(std::string("could not decode"));
        upright = std::move(*picture);
    }
    const auto jpeg = encode_rendition_jpeg(upright);
    if (!jpeg) return std::unexpected(jpeg.error());
    if (auto written = store_rendition(target, *jpeg); !written) return std::unexpected(written.error());
    return platform::path_text(target);
}

}  // namespace

CommandResult detail_preview_command(const std::string& path, const platform::Folders& folders) {
    try {
        auto answer = detail_preview_job(path, folders);
        if (!answer) return std::unexpected(answer.error());
        return json(std::move(*answer));
    } catch (const std::exception& e) {
        return std::unexpected(std::string("the detail preview failed: ") + e.what());
    }
}

}  // namespace pelvor::photo
