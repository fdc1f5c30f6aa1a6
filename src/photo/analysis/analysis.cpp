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

// A picture whose longer side is beyond kMeasuredWholeUpTo is measured from its rows as they are
// decoded: every reduction of it is smaller than the picture, so none of them is the picture itself.
static_assert(kMeasuredWholeUpTo >= kPreviewBound,
              "a picture measured from its rows is larger than its reductions");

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
    const std::size_t row_bytes = std::size_t{rows.width()} * rows.channels();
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

// The upright w x h picture's 8-bit RGB rows, a strip at a time, straight into the pass, with its
// renditions made from the pass's reductions when asked; false when the rows cannot all be read.
bool measure_rows(PhotoAnalysis& a, std::uint32_t w, std::uint32_t h, const RowSource& next, bool renditions,
                  bool wants_preview, const FaceModelSource& face_model, MeasureScratch* scratch) {
    const std::size_t stride = std::size_t{w} * 3;
    // The source writes every byte of the rows it hands over.
    std::vector<std::uint8_t> own_strip;
    std::vector<std::uint8_t>& strip = scratch ? scratch->strip : own_strip;
    strip.resize(stride * kStrip);
    // The first rows come before the pass takes its memory (the whole grey among it): a file cut
    // short after its headers costs what its bytes hold, not what its picture would.
    auto got = next(strip.data(), kStrip);
    if (!got || *got == 0) return false;
    PassPlan plan = plan_for(w, h, renditions, wants_preview, face_model.expected());
    plan.whole_grey = face_model.expected();
    if (scratch) {
        plan.grey_memory = &scratch->grey;
        plan.reduction_memory = &scratch->reductions;
    }
    MeasurePass pass(w, h, plan);
    for (;;) {
        pass.feed(strip.data(), stride, *got);
        if (pass.complete()) break;
        got = next(strip.data(), kStrip);
        if (!got || *got == 0) return false;
    }
    PassResult made = pass.finish();
    measure_from_pass(a, made, {w, h}, nullptr, GreyRegions(made.whole_grey()), face_model, scratch);
    if (renditions) renditions_from_pass(a, made, nullptr, wants_preview);
    if (scratch && !made.wider_grey.empty()) scratch->grey = std::move(made.wider_grey.px8);
    give_back(made, scratch);
    return true;
}

// Rows of a grey JPEG widened to RGB in the strip, through `grey` (a strip of their own).
RowSource widened(RowSource grey_rows, std::uint32_t w, std::vector<std::uint8_t>& grey) {
    grey.resize(std::size_t{w} * kStrip);
    return [grey_rows = std::move(grey_rows), w, &grey](std::uint8_t* strip,
                                                        std::uint32_t max) -> std::optional<std::uint32_t> {
        const auto got = grey_rows(grey.data(), std::min(max, kStrip));
        if (got) rgb8_pixels(PixelLayout::L, 8, grey.data(), std::size_t{w} * *got, strip);
        return got;
    };
}

// A JPEG that stands upright as stored: decoded a strip at a time, as the pass takes its rows.
bool measure_upright_rows(PhotoAnalysis& a, JpegRows& rows, bool wants_preview,
                          const FaceModelSource& face_model, MeasureScratch* scratch) {
    RowSource next = [&](std::uint8_t* strip, std::uint32_t max) -> std::optional<std::uint32_t> {
        // The end of the file is checked with the last rows: a damaged tail fails here too.
        const auto got = rows.read(strip, max);
        if (!got) return std::nullopt;
        return *got;
    };
    std::vector<std::uint8_t> grey;
    if (rows.channels() == 1) next = widened(std::move(next), rows.width(), grey);
    return measure_rows(a, rows.width(), rows.height(), next, true, wants_preview, face_model, scratch);
}

// A JPEG to be turned: decoded whole as stored, then handed to the pass a strip of upright rows at
// a time, so that the turned picture is never made whole.
bool measure_turned_rows(PhotoAnalysis& a, JpegRows& rows, std::uint16_t turn, bool wants_preview,
                         const FaceModelSource& face_model, MeasureScratch* scratch) {
    const std::uint32_t w = rows.width(), h = rows.height();
    const unsigned channels = rows.channels();
    // Every byte is written by the decoder before it is read; on huge pages, as decode_jpeg's pictures.
    util::UnsetBytes own;
    util::UnsetBytes& bytes = scratch ? scratch->stored : own;
    util::resize_large(bytes, std::size_t{w} * h * channels);
    std::uint8_t* stored = bytes.data();
    if (!read_every_row(rows, stored)) return false;
    const bool across = quarter_turn(turn);
    const std::uint32_t upright_w = across ? h : w, upright_h = across ? w : h;
    std::uint32_t done = 0;
    RowSource next = [&](std::uint8_t* strip, std::uint32_t max) -> std::optional<std::uint32_t> {
        const std::uint32_t n = std::min(max, upright_h - done);
        turned_rows(stored, w, h, channels, turn, done, n, strip, std::size_t{upright_w} * channels);
        done += n;
        return n;
    };
    std::vector<std::uint8_t> grey;
    if (channels == 1) next = widened(std::move(next), upright_w, grey);
    return measure_rows(a, upright_w, upright_h, next, true, wants_preview, face_model, scratch);
}

// Every row decoded into one picture, for a picture too small to be measured from its rows; its
// samples in the memory the photos before it lent, when there is some.
std::optional<Picture> whole_picture(JpegRows& rows, MeasureScratch* scratch) {
    Picture p;
    p.width = rows.width();
    p.height = rows.height();
    p.layout = rows.channels() == 1 ? PixelLayout::L : PixelLayout::RGB;
    p.claim = rows.claim();
    const std::size_t n = std::size_t{p.width} * p.height * rows.channels();
    if (scratch) {
        p.px8 = std::move(scratch->picture);
        util::resize_large(p.px8, n);  // every byte is written by the decoder
    } else {
        // As decode_jpeg's pictures, on huge pages.
        p.px8.reserve(n);
        util::advise_huge_pages(p.px8.data(), p.px8.capacity());
        p.px8.resize(n);
    }
    if (!read_every_row(rows, p.px8.data())) return std::nullopt;
    return p;
}

// The measures and renditions of a picture held whole and upright: an 8-bit RGB one is its own RGB
// image and gives its renditions from the same pass; any other is made RGB for the measures and
// gives its renditions in its own colour type.
void measure_whole(PhotoAnalysis& a, const Picture& picture, bool wants_preview,
                   const FaceModelSource& face_model, MeasureScratch* scratch) {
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
}

// Drops the alpha of an 8-bit RGBA picture in its own memory: what every measure and rendition
// takes of it (each colour is resized on its own, so its renditions are the same bits).
void drop_alpha(Picture& p) {
    const std::size_t n = std::size_t{p.width} * p.height;
    std::uint8_t* px = p.px8.data();
    for (std::size_t i = 0; i < n; ++i) {
        px[3 * i] = px[4 * i];
        px[3 * i + 1] = px[4 * i + 1];
        px[3 * i + 2] = px[4 * i + 2];
    }
    p.px8.resize(n * 3);
    p.layout = PixelLayout::RGB;
}

// A large picture held as stored, measured from its upright rows a strip at a time, so that
// neither its turned copy nor its RGB copy is made whole. A picture that is not 8-bit RGB gives
// its renditions from reductions of its own colour type, and a 16-bit one its sharpness from its
// own grey, as the whole picture would.
void measure_stored_rows(PhotoAnalysis& a, const Picture& stored, std::uint16_t turn, bool wants_preview,
                         const FaceModelSource& face_model, MeasureScratch* scratch) {
    const bool across = quarter_turn(turn);
    const std::uint32_t w = across ? stored.height : stored.width, h = across ? stored.width : stored.height;
    const bool rgb8 = stored.bits == 8 && stored.layout == PixelLayout::RGB;
    const bool wide = stored.bits == 16;
    const unsigned samples = stored.channels(), pixel = samples * stored.bits / 8;
    const auto* bytes = wide ? reinterpret_cast<const std::uint8_t*>(stored.px16.data()) : stored.px8.data();

    std::optional<Reductions> own;
    std::optional<std::size_t> thumb, preview;
    std::vector<std::uint8_t> own_strip;
    if (!rgb8) {
        own.emplace(w, h, stored.layout, stored.bits, scratch ? &scratch->reductions : nullptr);
        const auto [tw, th] = fit_size(w, h, kThumbBound);
        thumb = own->add(tw, th);
        if (wants_preview) {
            const auto [pw, ph] = fit_size(w, h, kPreviewBound);
            preview = own->add(pw, ph);
        }
        own_strip.resize(std::size_t{w} * pixel * kStrip);
    }
    // The sharpness of a 16-bit picture: from its own grey, reduced to 1024 wide as it comes.
    std::optional<Reductions> reduced_grey;
    Picture grey;
    if (wide) {
        if (w > 1024) {
            reduced_grey.emplace(w, h, PixelLayout::L, 8, scratch ? &scratch->reductions : nullptr);
            reduced_grey->add(1024, height_at_1024_wide(w, h));
            grey = make_grey(w, kStrip);
        } else {
            grey = make_grey(w, h);
        }
    }
    std::uint32_t done = 0;
    const RowSource next = [&](std::uint8_t* strip, std::uint32_t max) -> std::optional<std::uint32_t> {
        const std::uint32_t n = std::min(max, h - done);
        if (rgb8) {
            turned_rows(bytes, stored.width, stored.height, 3, turn, done, n, strip, std::size_t{w} * 3);
        } else {
            turned_rows(bytes, stored.width, stored.height, pixel, turn, done, n, own_strip.data(),
                        std::size_t{w} * pixel);
            if (wide)
                own->feed(reinterpret_cast<const std::uint16_t*>(own_strip.data()), std::size_t{w} * samples,
                          n);
            else
                own->feed(own_strip.data(), std::size_t{w} * samples, n);
            rgb8_pixels(stored.layout, stored.bits, own_strip.data(), std::size_t{w} * n, strip);
            if (wide) {
                std::uint8_t* g = grey.px8.data() + (reduced_grey ? 0 : std::size_t{done} * w);
                grey8_pixels(stored.layout, stored.bits, own_strip.data(), std::size_t{w} * n, g);
                if (reduced_grey) reduced_grey->feed(g, w, n);
            }
        }
        done += n;
        return n;
    };
    measure_rows(a, w, h, next, rgb8, wants_preview, face_model, scratch);
    if (!rgb8) {
        if (preview) a.preview_jpeg = rendition_jpeg(own->take(*preview));
        a.thumb_jpeg = rendition_jpeg(own->take(*thumb));
    }
    if (wide) a.blur = sharpness_score_of_reduction(grey_view(reduced_grey ? reduced_grey->take(0) : grey));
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
    // The file's bytes go back to the scratch, for the next photo's, once this one is done; what
    // only a huge photo needed goes with it.
    struct GiveBackFile {
        PhotoRead& read;
        MeasureScratch* scratch;
        ~GiveBackFile() {
            if (!scratch) return;
            // A JPEG read from its file as it was decoded left the lent memory where it was.
            if (read.rows && read.rows->file.capacity() > 0) scratch->file = std::move(read.rows->file);
            scratch->trim();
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
        if (std::max(rows.width(), rows.height()) > kMeasuredWholeUpTo) {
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
        read.picture = whole_picture(rows, scratch);
        read.turn = turn;
    }
    if (!read.picture || read.picture->empty()) return a;
    Picture& stored = *read.picture;
    if (std::max(stored.width, stored.height) > kMeasuredWholeUpTo) {
        if (stored.bits == 8 && stored.layout == PixelLayout::RGBA) drop_alpha(stored);
        if (stored.bits != 8 || stored.layout != PixelLayout::RGB || read.turn != 1) {
            measure_stored_rows(a, stored, read.turn, wants_preview, face_model, scratch);
            const bool across = quarter_turn(read.turn);
            dims(across ? stored.height : stored.width, across ? stored.width : stored.height);
            return a;
        }
    }
    Picture picture = apply_orientation(std::move(stored), read.turn);
    measure_whole(a, picture, wants_preview, face_model, scratch);
    dims(picture.width, picture.height);
    // A small picture's samples are lent to the next photo's (a large one's are not kept).
    if (scratch && std::max(picture.width, picture.height) <= kMeasuredWholeUpTo)
        scratch->picture = std::move(picture.px8);
    return a;
}

}  // namespace pelvor::photo
