#include "scan/analysis_phase.hpp"

#include <tbb/parallel_for.h>

#include "photo/analysis.hpp"
#include "photo/measure/colour.hpp"
#include "photo/measure/photo_hash.hpp"
#include "photo/reader.hpp"
#include "photo/rendition.hpp"
#include "platform/path_text.hpp"
#include "scan/progress.hpp"

namespace pelvor::scan {
namespace fs = std::filesystem;

namespace {

void count(std::atomic<std::uint64_t> AnalysisProbe::*field, const AnalysisInputs& in) {
    if (in.probe) (in.probe->*field).fetch_add(1, std::memory_order_relaxed);
}

// The cached entry when it still describes the file and its renditions are still there.
const CachedFile* reusable(const AnalysisInputs& in, const std::string& key,
                           const std::optional<FileStamp>& now) {
    const CachedFile* found = in.cache.files.find(key);
    if (!found || !now) return nullptr;
    const CachedFile& entry = *found;
    const auto mtime = now->mtime();
    if (!mtime || *mtime != entry.mtime || now->size != entry.size) return nullptr;
    const photo::Photo& p = entry.record.photo;
    if (p.preview != key && !in.previews_stat.exists(p.preview)) return nullptr;
    if (p.thumb && !in.previews_stat.exists(*p.thumb)) return nullptr;
    return &entry;
}

// A cached record made before the colour or the turned hashes were kept gets them from its
// thumbnail; the photo itself is never opened.
void refill(photo::Record& r, const AnalysisInputs& in) {
    const bool wants_colour = !r.photo.colour;
    const bool wants_turned = r.phash && !r.turned;
    if (!wants_colour && !wants_turned) return;
    if (!r.photo.thumb) return;
    const auto stamp = in.previews_stat.read(*r.photo.thumb);
    if (!stamp) return;
    auto known = in.thumbnails.find(*r.photo.thumb, *stamp);
    if (!known) {
        const auto picture = photo::read_upright_other(fs::path(*r.photo.thumb));
        if (!picture || picture->empty()) return;
        count(&AnalysisProbe::refilled, in);
        const auto rgb = photo::to_rgb8(*picture);
        known = ThumbnailFindings{*stamp, photo::dominant_colour(rgb), photo::rotated_hashes(rgb)};
        // A record that got what it lacked keeps it in the scan cache from now on; only a
        // thumbnail that leaves it lacking would be decoded again by the next scan.
        if ((wants_colour && !known->colour) || (wants_turned && !known->turned))
            in.thumbnails.keep(*r.photo.thumb, *known);
    }
    if (wants_colour) r.photo.colour = known->colour;
    if (wants_turned) r.turned = known->turned;
}

// Writes a rendition unless a file of its name is there, and answers its path text; none
// without bytes or without a previews folder.
std::optional<std::string> rendition(const fs::path& photo_path, std::string_view kind,
                                     const std::optional<std::vector<std::uint8_t>>& bytes,
                                     const AnalysisInputs& in) {
    if (!bytes || !in.previews) return std::nullopt;
    const fs::path target = *in.previews / photo::preview_file_name(photo_path, kind);
    if (!in.previews_stat.exists(target.native())) {
        // Through a temporary file: a torn rendition would be trusted by later scans.
        if (photo::store_rendition(target, *bytes)) count(&AnalysisProbe::renditions_written, in);
    }
    return platform::path_text(target);
}

std::optional<std::string> digest_of(const AnalysisInputs& in, const std::string& key) {
    const auto it = in.digests.find(key);
    if (it == in.digests.end()) return std::nullopt;
    return it->second;
}

// The cached record of an unchanged file, completed with this scan's digest; none when the file
// has to be measured.
std::optional<AnalysedFile> reuse_one(const fs::path& path, const std::optional<FileStamp>& stamp,
                                      const AnalysisInputs& in, ProgressThrottle& progress) {
    const std::string key = platform::path_text(path);
    const CachedFile* entry = reusable(in, key, stamp);
    if (!entry) return std::nullopt;
    progress.finish_one();
    count(&AnalysisProbe::reused, in);
    AnalysedFile out;
    out.stamp = stamp;
    out.record.photo = photo::clone_photo(entry->record.photo);
    out.record.phash = entry->record.phash;
    out.record.turned = entry->record.turned;
    out.record.sha = digest_of(in, key);
    refill(out.record, in);
    return out;
}

AnalysedFile measure_one(const fs::path& path, const std::optional<FileStamp>& stamp,
                         const AnalysisInputs& in, ProgressThrottle& progress) {
    count(&AnalysisProbe::measured, in);
    if (in.probe && in.probe->on_measure) in.probe->on_measure(path);
    AnalysedFile out;
    out.stamp = stamp;
    photo::PhotoAnalysis analysis = photo::measure_photo(path, in.face_model.get(), &in.cancel);
    const auto preview = rendition(path, photo::kGridKind, analysis.preview_jpeg, in);
    const auto thumb = rendition(path, photo::kThumbKind, analysis.thumb_jpeg, in);
    out.record.photo = photo::build_photo(path, analysis, preview.value_or(platform::path_text(path)));
    out.record.photo.thumb = thumb;
    out.record.sha = digest_of(in, out.record.photo.path);
    out.record.phash = analysis.phash;
    out.record.turned = analysis.turned;
    progress.finish_one();
    return out;
}

}  // namespace

AnalysisResult analysis_phase(const std::vector<fs::path>& work,
                              const std::vector<std::optional<FileStamp>>& stamps, const AnalysisInputs& in) {
    ProgressThrottle progress(in.events, kScanProgressEvent, work.size(), 2);
    const std::size_t n = work.size();
    std::vector<std::optional<AnalysedFile>> slots(n);
    const auto stopped = [&] { return in.cancel.load(std::memory_order_relaxed); };

    // First the files whose cached record still holds: a metadata read or two each, in runs.
    std::vector<char> to_measure(n, 0);
    const auto reuse_range = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (stopped()) {
                count(&AnalysisProbe::left_out, in);
                continue;
            }
            slots[i] = reuse_one(work[i], stamps[i], in, progress);
            to_measure[i] = !slots[i];
        }
    };
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 32),
                      [&](const auto& r) { reuse_range(r.begin(), r.end()); });

    // Then every other file, one task each: photos differ a lot in the time they take.
    std::vector<std::size_t> measure;
    for (std::size_t i = 0; i < n; ++i)
        if (to_measure[i]) measure.push_back(i);
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, measure.size(), 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
            for (std::size_t k = range.begin(); k != range.end(); ++k) {
                if (stopped()) {
                    count(&AnalysisProbe::left_out, in);
                    continue;
                }
                const std::size_t i = measure[k];
                slots[i] = measure_one(work[i], stamps[i], in, progress);
            }
        },
        tbb::simple_partitioner());

    AnalysisResult result;
    result.files.reserve(n);
    for (auto& slot : slots) {
        if (slot)
            result.files.push_back(std::move(*slot));
        else
            result.skipped = true;
    }
    return result;
}

}  // namespace pelvor::scan
