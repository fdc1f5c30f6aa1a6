#include "scan/analysis_phase.hpp"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>

#include "photo/analysis/analysis.hpp"
#include "photo/formats/reader.hpp"
#include "photo/measure/colour.hpp"
#include "photo/measure/photo_hash.hpp"
#include "photo/rendition/rendition.hpp"
#include "platform/path_text.hpp"
#include "scan/progress.hpp"
#include "scan/rendition_writer.hpp"

namespace pelvor::scan {
namespace fs = std::filesystem;

namespace {

void count(std::atomic<std::uint64_t> AnalysisProbe::*field, const AnalysisInputs& in) {
    if (in.probe) (in.probe->*field).fetch_add(1, std::memory_order_relaxed);
}

// The cached entry when it still describes the file and its renditions are still there.
CachedFile* reusable(const AnalysisInputs& in, std::string_view key, const std::optional<FileStamp>& now) {
    CachedFile* found = in.cache.files.find(key);
    if (!found || !now) return nullptr;
    const CachedFile& entry = *found;
    const auto mtime = now->mtime();
    if (!mtime || *mtime != entry.mtime || now->size != entry.size) return nullptr;
    const photo::Photo& p = entry.record.photo;
    if (p.preview != key && !in.previews_stat.exists(p.preview)) return nullptr;
    if (p.thumb && !in.previews_stat.exists(*p.thumb)) return nullptr;
    return found;
}

// What a decoded thumbnail gives a record that lacks its colour or turned hashes; none when
// the thumbnail could not be decoded.
std::optional<ThumbnailFindings> findings_of(const std::optional<photo::Picture>& thumbnail) {
    if (!thumbnail || thumbnail->empty()) return std::nullopt;
    const auto rgb = photo::to_rgb8(*thumbnail);
    return ThumbnailFindings{{}, photo::dominant_colour(rgb), photo::rotated_hashes(rgb)};
}

// Whether the record would still lack something once it has what its thumbnail gave.
bool still_wants(const photo::Record& r, const ThumbnailFindings& f) {
    return (!r.photo.colour && !f.colour) || (r.phash && !r.turned && !f.turned);
}

// A cached record made before the colour or the turned hashes were kept gets them from its
// thumbnail; the photo itself is never opened.
// Answers whether the record gained anything.
bool refill(photo::Record& r, const AnalysisInputs& in) {
    if (!wants_thumbnail(r)) return false;
    if (!r.photo.thumb) return false;
    const auto stamp = in.previews_stat.read(*r.photo.thumb);
    if (!stamp) return false;
    auto known = in.thumbnails.find(*r.photo.thumb, *stamp);
    if (!known) {
        known = findings_of(photo::read_upright_other(fs::path(*r.photo.thumb)));
        if (!known) return false;
        count(&AnalysisProbe::refilled, in);
        known->thumb = *stamp;
        // A record that got what it lacked keeps it in the scan cache from now on; only a
        // thumbnail that leaves it lacking would be decoded again by the next scan.
        if (still_wants(r, *known)) in.thumbnails.keep(*r.photo.thumb, *known);
    }
    return complete_from_thumbnail(r, *known);
}

// Has a rendition written unless a file of its name is there, and answers its path text; none
// without bytes or without a previews folder. `written` learns of the file once these bytes
// became it.
std::optional<std::string> rendition(const fs::path& photo_path, std::string_view kind,
                                     std::optional<std::vector<std::uint8_t>>& bytes,
                                     const AnalysisInputs& in, RenditionWriter& writer,
                                     RenditionWriter::Written written = {}) {
    if (!bytes || !in.previews) return std::nullopt;
    fs::path target = *in.previews / photo::preview_file_name(photo_path, kind);
    std::string text = platform::path_text(target);
    // Through a temporary file: a torn rendition would be trusted by later scans.
    if (!in.previews_stat.exists(target.native()))
        writer.write(std::move(target), std::move(*bytes), std::move(written));
    return text;
}

// The file's path text: the path itself unless some part of it is not UTF-8.
std::string_view key_of(const std::string& path, std::string& lossy) {
    if (platform::is_valid_utf8(path)) return path;
    lossy = platform::utf8_lossy(path);
    return lossy;
}

// The cached record of an unchanged file, taken out of its entry and completed with this scan's
// digest; none when the file has to be measured.
std::optional<Outcome> reuse_one(const std::string& path, const std::optional<FileStamp>& stamp,
                                 std::optional<std::string>& digest, photo::Record& out,
                                 const AnalysisInputs& in, ProgressThrottle& progress) {
    std::string lossy;
    const std::string_view key = key_of(path, lossy);
    CachedFile* entry = reusable(in, key, stamp);
    if (!entry) return std::nullopt;
    progress.finish_one();
    count(&AnalysisProbe::reused, in);
    photo::Record& cached = entry->record;
    std::optional<std::string> cached_sha = std::move(cached.sha);
    const bool had_colour = cached.photo.colour.has_value();
    const bool had_turned = cached.turned.has_value();
    out.photo = std::move(cached.photo);
    out.phash = cached.phash;
    out.turned = cached.turned;
    out.taken_from_file = cached.taken_from_file;
    out.modified = cached.modified;
    // The cached digest is never kept: only this scan's hashing says what the file holds now.
    out.sha = std::move(digest);
    const bool refilled = refill(out, in);
    if (!refilled && out.sha == cached_sha && out.photo.path == key) return Outcome::AsCached;
    // Rarely the record differs from its entry, which then keeps what it held.
    cached = out;
    cached.sha = std::move(cached_sha);
    if (!had_colour) cached.photo.colour.reset();
    if (!had_turned) cached.turned.reset();
    return Outcome::Reused;
}

photo::Record measure_one(const std::string& path_text, std::optional<std::string>& digest,
                          const AnalysisInputs& in, ProgressThrottle& progress, RenditionWriter& writer,
                          photo::MeasureScratch& scratch, std::unique_ptr<ThumbnailFindings>& for_cache) {
    const fs::path path(path_text);
    count(&AnalysisProbe::measured, in);
    if (in.probe && in.probe->on_measure) in.probe->on_measure(path);
    photo::PhotoAnalysis analysis = photo::measure_photo(path, in.face_model, &in.cancel, &scratch);
    const auto preview = rendition(path, photo::kGridKind, analysis.preview_jpeg, in, writer);
    photo::Record out = photo::build_record(path, analysis, preview.value_or(platform::path_text(path)));
    out.sha = std::move(digest);
    // A record without a colour, or with a photo hash but no turned hashes, has its thumbnail
    // decoded by every later scan that reuses it, in later processes too. What the thumbnail
    // gives is found now, from its bytes in memory; once the file is written, the cache entry
    // takes what a later scan would complete, and the memo what it would still look for.
    RenditionWriter::Written written;
    if (analysis.thumb_jpeg && in.previews && wants_thumbnail(out))
        if (auto findings = findings_of(photo::read_upright_bytes("jpg", *analysis.thumb_jpeg))) {
            count(&AnalysisProbe::thumbnails_read, in);
            const bool gains =
                (!out.photo.colour && findings->colour) || (out.phash && !out.turned && findings->turned);
            const bool keep = still_wants(out, *findings);
            written = [&in, &for_cache, f = std::move(*findings), gains, keep](
                          const fs::path& target, const FileStamp& stamp) mutable {
                f.thumb = stamp;
                if (keep) in.thumbnails.keep(platform::path_text(target), f);
                if (gains) for_cache = std::make_unique<ThumbnailFindings>(std::move(f));
            };
        }
    out.photo.thumb = rendition(path, photo::kThumbKind, analysis.thumb_jpeg, in, writer, std::move(written));
    progress.finish_one();
    return out;
}

}  // namespace

bool unanalysed(const photo::Record& r) {
    return !r.photo.blur && photo::is_decoded_path(fs::path(r.photo.path));
}

bool complete_from_thumbnail(photo::Record& r, const ThumbnailFindings& f) {
    bool gained = false;
    if (!r.photo.colour) {
        r.photo.colour = f.colour;
        gained = f.colour.has_value();
    }
    if (r.phash && !r.turned) {
        r.turned = f.turned;
        gained = gained || f.turned.has_value();
    }
    return gained;
}

AnalysisResult analysis_phase(const std::vector<std::string>& work,
                              const std::vector<std::optional<FileStamp>>& stamps, const AnalysisInputs& in) {
    ProgressThrottle progress(in.events, kScanProgressEvent, work.size(), 2);
    const std::size_t n = work.size();
    AnalysisResult result;
    // Built in place, one record per file: a hundred thousand records are not moved again.
    result.records.resize(n);
    result.outcomes.assign(n, Outcome::LeftOut);
    result.thumbnail_findings.resize(n);
    const auto stopped = [&] { return in.cancel.load(std::memory_order_relaxed); };

    // First the files whose cached record still holds: a metadata read or two each, in runs.
    std::vector<char> to_measure(n, 0);
    const auto reuse_range = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (stopped()) {
                count(&AnalysisProbe::left_out, in);
                continue;
            }
            const auto reused = reuse_one(work[i], stamps[i], in.digests[i], result.records[i], in, progress);
            if (reused)
                result.outcomes[i] = *reused;
            else
                to_measure[i] = 1;
        }
    };
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 32),
                      [&](const auto& r) { reuse_range(r.begin(), r.end()); });

    // Then every other file, one task each: photos differ a lot in the time they take. The largest
    // go first, so that the last ones to finish are small and no core waits long for them.
    std::vector<std::size_t> measure;
    for (std::size_t i = 0; i < n; ++i)
        if (to_measure[i]) measure.push_back(i);
    const auto size_of = [&](std::size_t i) { return stamps[i] ? stamps[i]->size : 0; };
    std::ranges::stable_sort(measure, [&](std::size_t a, std::size_t b) { return size_of(a) > size_of(b); });
    RenditionWriter writer(in.previews, in.probe ? &in.probe->renditions_written : nullptr);
    // The memory that the photos a thread measures one after another lend each other (see
    // MeasureScratch); measuring runs no parallel work of its own, so a thread is never in two
    // photos at once. All of it goes with the phase.
    tbb::enumerable_thread_specific<photo::MeasureScratch> scratch;
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, measure.size(), 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
            for (std::size_t k = range.begin(); k != range.end(); ++k) {
                if (stopped()) {
                    count(&AnalysisProbe::left_out, in);
                    continue;
                }
                const std::size_t i = measure[k];
                result.records[i] = measure_one(work[i], in.digests[i], in, progress, writer, scratch.local(),
                                                result.thumbnail_findings[i]);
                result.outcomes[i] = Outcome::Measured;
            }
        },
        tbb::simple_partitioner());
    writer.finish();

    result.skipped = std::ranges::find(result.outcomes, Outcome::LeftOut) != result.outcomes.end();
    return result;
}

}  // namespace pelvor::scan
