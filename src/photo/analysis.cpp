#include "photo/analysis.hpp"

#include "photo/measure/badshot.hpp"
#include "photo/measure/colour.hpp"
#include "photo/measure/photo_hash.hpp"
#include "photo/reader.hpp"
#include "photo/rendition.hpp"
#include "photo/measure/sharpness.hpp"

namespace pelvor::photo {
namespace {

// The size a RAW file's own TIFF structure declares, as the photo stands upright.
std::optional<std::pair<std::uint32_t, std::uint32_t>> raw_dims(const RawMetadata& raw) {
    if (!raw.dims) return std::nullopt;
    const auto [w, h] = *raw.dims;
    const std::uint16_t o = raw.orientation.value_or(1);
    if (o >= 5 && o <= 8) return std::pair{h, w};
    return std::pair{w, h};
}

}  // namespace

PhotoAnalysis measure_photo(const std::filesystem::path& path, const FaceModel& face_model,
                            const std::atomic<bool>* stop) {
    PhotoAnalysis a;
    PhotoRead read = read_upright_photo(path, stop);
    const bool raw = read.kind == PhotoKind::Raw;
    // A RAW file's capture time survives a missing or undecodable embedded picture.
    if (raw && read.raw) a.taken = read.raw->taken;
    if (!read.picture || read.picture->empty()) return a;
    const Picture& picture = *read.picture;

    // An 8-bit RGB picture already is its RGB image: no copy.
    Picture converted;
    const bool is_rgb8 = picture.bits == 8 && picture.layout == PixelLayout::RGB;
    if (!is_rgb8) converted = to_rgb8(picture);
    const Picture& rgb = is_rgb8 ? picture : converted;
    const GreyFrame frame = make_grey_frame(rgb);

    a.phash = photo_hash(rgb);
    a.turned = rotated_hashes(rgb);
    // For 8-bit pictures the library's grey conversion is the same integer luma as the bad-shot
    // grey, so that picture (and its reduction) serves the sharpness score as well.
    a.blur = picture.bits == 8 ? sharpness_score_of_reduction(grey_view(frame.working()))
                               : sharpness_score(to_grey8(picture));
    a.colour = dominant_colour(rgb);
    a.measurements = measure_bad_shot(rgb, frame, face_model);
    // Renditions come from the picture itself, in its own colour type. Other photos are shown
    // from their own files, so they need no preview.
    if (read.kind != PhotoKind::Other) a.preview_jpeg = make_preview_jpeg(picture);
    a.thumb_jpeg = make_thumbnail_jpeg(picture);

    if (raw) {
        a.dims = read.raw ? raw_dims(*read.raw) : std::nullopt;
    } else {
        a.dims = std::pair{picture.width, picture.height};
    }
    return a;
}

}  // namespace pelvor::photo
