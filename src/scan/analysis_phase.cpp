#include "scan/analysis_phase.hpp"

#include <tbb/parallel_for.h>

#include "photo/analysis.hpp"
#include "photo/colour.hpp"
#include "photo/photo_hash.hpp"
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
const CachedFile* reusable(const AnalysisInputs& in, const std::string& key, const std::optional<FileStamp>& now) {
    const CachedFile* found = in.cache.files.find(key);
    if (!found || !now) return nullptr;
    const CachedFile& entry = *found;
    const auto mtime = now->mtime();
    if (!mtime || *mtime != entry.mtime || now->size != entry.size) return nullptr;
    const photo::Photo& p = entry.record.photo;
    if (p.preview != key && !exists_now(fs::path(p.preview))) return nullptr;
    if (p.thumb && !exists_now(fs::path(*p.thumb))) return nullptr;
    return &entry;
}

// A cached record made before the colour or the turned hashes were kept gets them from its
// thumbnail; the photo itself is never opened.
void refill(photo::Record& r, const AnalysisInputs& in) {
    const bool wants_colour = !r.photo.colour;
    const bool wants_turned = r.phash && !r.turned;
    if (!wants_colour && !wants_turned) return;
    if (!r.photo.thumb) return;
    const auto picture = photo::read_upright_other(fs::path(*r.photo.thumb));
    if (!picture || picture->empty()) return;
    count(&AnalysisProbe::refilled, in);
    const auto rgb = photo::to_rgb8(*picture);
    if (wants_colour) r.photo.colour = photo::dominant_colour(rgb);
    if (wants_turned) r.turned = photo::rotated_hashes(rgb);
}

// Writes a rendition unless a file of its name is there, and answers its path text; none
// without bytes or without a previews folder.
std::optional<std::string> rendition(const fs::path& photo_path, std::string_view kind,
                                     const std::optional<std::vector<std::uint8_t>>& bytes,
                                     const AnalysisInputs& in) {
    if (!bytes || !in.previews) return std::nullopt;
    const fs::path target = *in.previews / photo::preview_file_name(photo_path, kind);
    if (!exists_now(target)) {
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

std::optional<AnalysedFile> analyse_one(const fs::path& path, const AnalysisInputs& in, ProgressThrottle& progress) {
    if (in.cancel.load(std::memory_order_relaxed)) return std::nullopt;
    const std::string key = platform::path_text(path);
    AnalysedFile out;
    out.stamp = read_stamp(path);

    if (const CachedFile* entry = reusable(in, key, out.stamp)) {
        progress.finish_one();
        count(&AnalysisProbe::reused, in);
        out.record.photo = photo::clone_photo(entry->record.photo);
        out.record.phash = entry->record.phash;
        out.record.turned = entry->record.turned;
        out.record.sha = digest_of(in, key);
        refill(out.record, in);
        return out;
    }

    count(&AnalysisProbe::measured, in);
    if (in.probe && in.probe->on_measure) in.probe->on_measure(path);
    photo::PhotoAnalysis analysis = photo::measure_photo(path, in.face_model);
    const auto preview = rendition(path, photo::kGridKind, analysis.preview_jpeg, in);
    const auto thumb = rendition(path, photo::kThumbKind, analysis.thumb_jpeg, in);
    out.record.photo = photo::build_photo(path, analysis, preview.value_or(key));
    out.record.photo.thumb = thumb;
    out.record.sha = digest_of(in, out.record.photo.path);
    out.record.phash = analysis.phash;
    out.record.turned = analysis.turned;
    progress.finish_one();
    return out;
}

}  // namespace

AnalysisResult analysis_phase(const std::vector<fs::path>& work, const AnalysisInputs& in) {
    ProgressThrottle progress(in.events, scan_progress_event, work.size(), 2);
    std::vector<std::optional<AnalysedFile>> slots(work.size());
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, work.size(), 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
            for (std::size_t i = range.begin(); i != range.end(); ++i) slots[i] = analyse_one(work[i], in, progress);
        },
        tbb::simple_partitioner());

    AnalysisResult result;
    result.files.reserve(work.size());
    for (auto& slot : slots) {
        if (slot) result.files.push_back(std::move(*slot));
        else result.skipped = true;
    }
    return result;
}

}  // namespace pelvor::scan
