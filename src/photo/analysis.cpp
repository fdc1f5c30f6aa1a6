#include "photo/analysis.hpp"

#include "photo/measure/bad_shot_measures.hpp"
#include "photo/measure/colour.hpp"
#include "photo/measure/face_detector.hpp"
#include "photo/measure/photo_hash.hpp"
#include "photo/measure/sharpness.hpp"
#include "photo/measure_pass.hpp"
#include "photo/reader.hpp"
#include "photo/rendition.hpp"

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

// A rendition's JPEG bytes from the picture already fitted; none when encoding fails.
std::optional<std::vector<std::uint8_t>> rendition_jpeg(const Picture& fitted) {
    auto jpeg = encode_rendition_jpeg(fitted);
    if (!jpeg) return std::nullopt;
    return std::move(*jpeg);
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

    // An 8-bit RGB picture already is its RGB image: no copy. Its renditions then come from the
    // same pass as the measures; other pictures are resized for them in their own colour type.
    Picture converted;
    const bool is_rgb8 = picture.bits == 8 && picture.layout == PixelLayout::RGB;
    if (!is_rgb8) converted = to_rgb8(picture);
    const Picture& rgb = is_rgb8 ? picture : converted;
    const bool wants_preview = read.kind != PhotoKind::Other;
    const Size own{rgb.width, rgb.height};
    const auto unless_own = [&](Size s) { return s == own ? std::nullopt : std::optional<Size>(s); };
    PassPlan plan;
    if (is_rgb8) {
        plan.thumb = unless_own(fit_size(rgb.width, rgb.height, kThumbBound));
        if (wants_preview) plan.preview = unless_own(fit_size(rgb.width, rgb.height, kPreviewBound));
    }
    const DetectorFit fit = detector_fit(rgb.width, rgb.height);
    if (face_model) plan.detector = unless_own({fit.width, fit.height});
    MeasurePass pass(rgb.width, rgb.height, plan);
    pass.feed_all(rgb);
    const PassResult made = pass.finish();
    const auto or_rgb = [&](const std::optional<Picture>& p) -> const Picture& { return p ? *p : rgb; };

    a.phash = photo_hash_of_grids(or_rgb(made.grid9), or_rgb(made.grid4));
    a.turned = rotated_hashes_of_128(or_rgb(made.grid128));
    // For 8-bit pictures the library's grey conversion is the same integer luma as the bad-shot
    // grey, so its reduction serves the sharpness score as well.
    a.blur = picture.bits == 8 ? sharpness_score_of_reduction(grey_view(made.working))
                               : sharpness_score(to_grey8(picture));
    a.colour = dominant_colour(rgb);
    const Picture* fitted = face_model ? &or_rgb(made.detector) : nullptr;
    a.measurements = measure_bad_shot(
        BadShotSources{rgb, made.histogram, made.working, made.cell_scores, GreyRegions::of_rgb(rgb), fitted},
        face_model);
    // Other photos are shown from their own files, so they need no preview.
    if (is_rgb8) {
        if (wants_preview) a.preview_jpeg = rendition_jpeg(or_rgb(made.preview));
        a.thumb_jpeg = rendition_jpeg(or_rgb(made.thumb));
    } else {
        if (wants_preview) a.preview_jpeg = make_preview_jpeg(picture);
        a.thumb_jpeg = make_thumbnail_jpeg(picture);
    }

    if (raw) {
        a.dims = read.raw ? raw_dims(*read.raw) : std::nullopt;
    } else {
        a.dims = std::pair{picture.width, picture.height};
    }
    return a;
}

}  // namespace pelvor::photo
