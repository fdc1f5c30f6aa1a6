#include "photo/analysis/analysis.hpp"

#include <algorithm>
#include <functional>

#include "photo/analysis/measure_pass.hpp"
#include "photo/formats/reader.hpp"
#include "photo/measure/bad_shot_measures.hpp"
#include "photo/measure/colour.hpp"
#include "photo/measure/face_detector.hpp"
#include "photo/measure/photo_hash.hpp"
#include "photo/measure/sharpness.hpp"
#include "photo/rendition/rendition.hpp"
#include "util/huge_pages.hpp"

namespace pelvor::photo {
namespace {

// The size a RAW file's own TIFF structure declares, as the photo stands upright.
std::optional<std::pair<std::uint32_t, std::uint32_t>> raw_dims(const RawMetadata& raw) {
    if (!raw.dims) return std::nullopt;
    const auto [w, h] = *raw.dims;
    if (quarter_turn(raw.orientation.value_or(1))) return std::pair{h, w};
    return std::pair{w, h};
}

// A rendition's JPEG bytes from the picture already fitted; none when encoding fails.
std::optional<std::vector<std::uint8_t>> rendition_jpeg(const Picture& fitted) {
    auto jpeg = encode_rendition_jpeg(fitted);
    if (!jpeg) return std::nullopt;
    return std::move(*jpeg);
}

// Rows go from the decoder to the pass this many at a time, while they are in cache.
constexpr std::uint32_t kStrip = 16;

// A picture whose longer side is beyond this is measured from its rows as they are decoded: every
// reduction of it is smaller than the picture, so none of them is the picture itself.
constexpr std::uint32_t kRowsBeyond = kPreviewBound;

// The reductions of the pass; the renditions' only for a picture that is its own RGB image
// (others are resized for them in their own colour type).
PassPlan plan_for(std::uint32_t width, std::uint32_t height, bool renditions, bool wants_preview,
                  bool faces) {
    const Size own{width, height};
    const auto unless_own = [&](Size s) { return s == own ? std::nullopt : std::optional<Size>(s); };
    PassPlan plan;
    if (renditions) {
        plan.thumb = unless_own(fit_size(width, height, kThumbBound));
        if (wants_preview) plan.preview = unless_own(fit_size(width, height, kPreviewBound));
    }
    const DetectorFit fit = detector_fit(width, height);
    if (faces) plan.detector = unless_own({fit.width, fit.height});
    return plan;
}

// A reduction the pass made, or the whole picture where the reduction is to its own size.
const Picture& made_or_whole(const std::optional<Picture>& made, const Picture* whole) {
    return made ? *made : *whole;
}

// The measures of an 8-bit RGB picture from its pass. `rgb` is the picture where it is kept
// whole, null where it was measured from its rows (then every reduction was made).
void measure_from_pass(PhotoAnalysis& a, const PassResult& made, Size own, const Picture* rgb,
                       const GreyRegions& grey, const FaceModelSource& face_model, MeasureScratch* scratch) {
    a.phash = photo_hash_of_grids(made_or_whole(made.grid9, rgb), made_or_whole(made.grid4, rgb));
    a.turned = rotated_hashes_of_128(made_or_whole(made.grid128, rgb));
    // The library's grey conversion of an 8-bit picture is the same integer luma as the bad-shot
    // grey, so its reduction serves the sharpness score as well.
    a.blur = sharpness_score_of_reduction(grey_view(made.working), scratch ? &scratch->blurs[1] : nullptr);
    a.colour = made.colour;
    const Picture* fitted = face_model.expected() ? &made_or_whole(made.detector, rgb) : nullptr;
    a.measurements = measure_bad_shot(
        BadShotSources{own.first, own.second, made.levels, [&] { return made.full_histogram(); },
                       made.working, made.cell_scores, grey, fitted,
                       scratch ? &scratch->detector_input : nullptr, scratch ? &scratch->blurs : nullptr},
        face_model.wait());
}

// Other photos are shown from their own files, so they need no preview.
void renditions_from_pass(PhotoAnalysis& a, const PassResult& made, const Picture* rgb, bool wants_preview) {
    if (wants_preview) a.preview_jpeg = rendition_jpeg(made_or_whole(made.preview, rgb));
    a.thumb_jpeg = rendition_jpeg(made_or_whole(made.thumb, rgb));
}

// The samples of the pass's 8-bit reductions go back to the memory they came from, for the next
// photo's, once nothing reads them.
void give_back(PassResult& made, MeasureScratch* scratch) {
    if (!scratch) return;
    auto& samples = scratch->reductions.samples;
    for (std::optional<Picture>* p :
         {&made.grid9, &made.grid4, &made.grid128, &made.thumb, &made.preview, &made.detector})
        if (*p) samples.give(std::move((*p)->px8));
    if (made.working_reduced) samples.give(std::move(made.working.px8));
}

// Decodes every row of the picture into `out`, one after another; false when they cannot all be read.
bool read_every_row(JpegRows& rows, std::uint8_t* out) {
    const std::size_t row_bytes = std::size_t{rows.width()} * 3;
    for (std::uint32_t y = 0; y < rows.height();) {
        const auto got = rows.read(out + y * row_bytes, rows.height() - y);
        if (!got || *got == 0) return false;
        y += *got;
    }
    return true;
}

// Writes up to `max` of the next upright rows into the strip and answers how many; none or 0 when
// the picture cannot be read.
using RowSource = std::function<std::optional<std::uint32_t>(std::uint8_t* strip, std::uint32_t max)>;

// The upright w x h picture's rows, a strip at a time, straight into the pass; false when they
// cannot all be read.
bool measure_rows(PhotoAnalysis& a, std::uint32_t w, std::uint32_t h, const RowSource& next,
                  bool wants_preview, const FaceModelSource& face_model, MeasureScratch* scratch) {
    PassPlan plan = plan_for(w, h, true, wants_preview, face_model.expected());
    plan.whole_grey = face_model.expected();
    if (scratch) {
        plan.grey_memory = &scratch->grey;
        plan.reduction_memory = &scratch->reductions;
    }
    MeasurePass pass(w, h, plan);
    const std::size_t stride = std::size_t{w} * 3;
    // The source writes every byte of the rows it hands over.
    std::vector<std::uint8_t> own_strip;
    std::vector<std::uint8_t>& strip = scratch ? scratch->strip : own_strip;
    strip.resize(stride * kStrip);
    while (!pass.complete()) {
        const auto got = next(strip.data(), kStrip);
        if (!got || *got == 0) return false;
        pass.feed(strip.data(), stride, *got);
    }
    PassResult made = pass.finish();
    measure_from_pass(a, made, {w, h}, nullptr, GreyRegions(made.whole_grey()), face_model, scratch);
    renditions_from_pass(a, made, nullptr, wants_preview);
    if (scratch && !made.wider_grey.empty()) scratch->grey = std::move(made.wider_grey.px8);
    give_back(made, scratch);
    return true;
}

// A JPEG that stands upright as stored: decoded a strip at a time, as the pass takes its rows.
bool measure_upright_rows(PhotoAnalysis& a, JpegRows& rows, bool wants_preview,
                          const FaceModelSource& face_model, MeasureScratch* scratch) {
    const RowSource next = [&](std::uint8_t* strip, std::uint32_t max) -> std::optional<std::uint32_t> {
        // The end of the file is checked with the last rows: a damaged tail fails here too.
        const auto got = rows.read(strip, max);
        if (!got) return std::nullopt;
        return *got;
    };
    return measure_rows(a, rows.width(), rows.height(), next, wants_preview, face_model, scratch);
}

// A JPEG to be turned: decoded whole as stored, then handed to the pass a strip of upright rows at
// a time, so that the turned picture is never made whole.
bool measure_turned_rows(PhotoAnalysis& a, JpegRows& rows, std::uint16_t turn, bool wants_preview,
                         const FaceModelSource& face_model, MeasureScratch* scratch) {
    const std::uint32_t w = rows.width(), h = rows.height();
    // Every byte is written by the decoder before it is read; on huge pages, as decode_jpeg's pictures.
    util::UnsetBytes own;
    util::UnsetBytes& bytes = scratch ? scratch->stored : own;
    util::resize_large(bytes, std::size_t{w} * h * 3);
    std::uint8_t* stored = bytes.data();
    if (!read_every_row(rows, stored)) return false;
    const bool across = quarter_turn(turn);
    const std::uint32_t upright_w = across ? h : w, upright_h = across ? w : h;
    std::uint32_t done = 0;
    const RowSource next = [&](std::uint8_t* strip, std::uint32_t max) -> std::optional<std::uint32_t> {
        const std::uint32_t n = std::min(max, upright_h - done);
        turned_rows(stored, w, h, 3, turn, done, n, strip, std::size_t{upright_w} * 3);
        done += n;
        return n;
    };
    return measure_rows(a, upright_w, upright_h, next, wants_preview, face_model, scratch);
}

// Every row decoded into one picture, for a picture too small to be measured from its rows.
std::optional<Picture> whole_picture(JpegRows& rows) {
    Picture p;
    p.width = rows.width();
    p.height = rows.height();
    p.claim = rows.claim();
    // As decode_jpeg's pictures, on huge pages.
    p.px8.reserve(std::size_t{p.width} * p.height * 3);
    util::advise_huge_pages(p.px8.data(), p.px8.capacity());
    p.px8.resize(std::size_t{p.width} * p.height * 3);
    if (!read_every_row(rows, p.px8.data())) return std::nullopt;
    return p;
}

}  // namespace

PhotoAnalysis measure_photo(const std::filesystem::path& path, const FaceModel& face_model,
                            const std::atomic<bool>* stop, MeasureScratch* scratch) {
    return measure_photo(path, LoadedFaceModel(face_model), stop, scratch);
}

PhotoAnalysis measure_photo(const std::filesystem::path& path, const FaceModelSource& face_model,
                            const std::atomic<bool>* stop, MeasureScratch* scratch) {
    PhotoAnalysis a;
    PhotoRead read = read_upright_photo(path, stop, true, scratch ? &scratch->file : nullptr);
    // The file's bytes go back to the scratch, for the next photo's, once this one is done.
    struct GiveBackFile {
        PhotoRead& read;
        MeasureScratch* scratch;
        ~GiveBackFile() {
            if (scratch && read.rows) scratch->file = std::move(read.rows->file);
        }
    } give_back_file{read, scratch};
    const bool raw = read.kind == PhotoKind::Raw;
    const bool wants_preview = read.kind != PhotoKind::Other;
    // A RAW file's capture time survives a missing or undecodable embedded picture.
    if (raw && read.raw) a.taken = read.raw->taken;
    const auto dims = [&](std::uint32_t width, std::uint32_t height) {
        if (raw) {
            a.dims = read.raw ? raw_dims(*read.raw) : std::nullopt;
        } else {
            a.dims = std::pair{width, height};
        }
    };
    if (read.rows) {
        JpegRows& rows = read.rows->rows;
        const std::uint16_t turn = read.rows->turn;
        if (std::max(rows.width(), rows.height()) > kRowsBeyond) {
            const bool measured =
                turn == 1 ? measure_upright_rows(a, rows, wants_preview, face_model, scratch)
                          : measure_turned_rows(a, rows, turn, wants_preview, face_model, scratch);
            if (!measured) {
                PhotoAnalysis none;
                none.taken = a.taken;
                return none;
            }
            const bool across = quarter_turn(turn);
            dims(across ? rows.height() : rows.width(), across ? rows.width() : rows.height());
            return a;
        }
        read.picture = whole_picture(rows);
        if (read.picture) read.picture = apply_orientation(std::move(*read.picture), turn);
    }
    if (!read.picture || read.picture->empty()) return a;
    const Picture& picture = *read.picture;

    // An 8-bit RGB picture already is its RGB image: no copy. Its renditions then come from the
    // same pass as the measures.
    Picture converted;
    const bool is_rgb8 = picture.bits == 8 && picture.layout == PixelLayout::RGB;
    if (!is_rgb8) converted = to_rgb8(picture);
    const Picture& rgb = is_rgb8 ? picture : converted;
    PassPlan plan = plan_for(rgb.width, rgb.height, is_rgb8, wants_preview, face_model.expected());
    if (scratch) plan.reduction_memory = &scratch->reductions;
    MeasurePass pass(rgb.width, rgb.height, plan);
    pass.feed_all(rgb);
    PassResult made = pass.finish();
    measure_from_pass(a, made, {rgb.width, rgb.height}, &rgb, GreyRegions::of_rgb(rgb), face_model, scratch);
    if (picture.bits != 8) a.blur = sharpness_score(to_grey8(picture));
    if (is_rgb8) {
        renditions_from_pass(a, made, &rgb, wants_preview);
    } else {
        if (wants_preview) a.preview_jpeg = make_preview_jpeg(picture);
        a.thumb_jpeg = make_thumbnail_jpeg(picture);
    }
    give_back(made, scratch);
    dims(picture.width, picture.height);
    return a;
}

}  // namespace pelvor::photo
