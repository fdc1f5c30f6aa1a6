#include "scan/scan_job.hpp"

#include <sys/stat.h>

#include <exception>
#include <mutex>
#include <system_error>

#include "photo/rendition.hpp"
#include "platform/file_attributes.hpp"
#include "platform/path_text.hpp"
#include "scan/commands.hpp"
#include "scan/filters.hpp"
#include "scan/progress.hpp"
#include "scan/walk.hpp"

namespace pelvor::scan {
namespace fs = std::filesystem;

namespace {

const std::string not_a_directory = "not a directory";
const std::string cancelled = "cancelled";

std::optional<std::string> check_roots(const std::vector<fs::path>& roots) {
    if (roots.empty()) return not_a_directory;
    for (const auto& root : roots) {
        struct stat st {};
        if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return not_a_directory;
        // The root and each of its textual parents; nothing is resolved.
        for (fs::path p = root;;) {
            if (is_photo_library_bundle(p.native())) return std::string("library");
            fs::path parent = p.parent_path();
            if (parent.empty() || parent == p) break;
            p = std::move(parent);
        }
    }
    return std::nullopt;
}

std::optional<fs::path> cache_path(const platform::Folders& folders) {
    if (!folders.local_data) return std::nullopt;
    const fs::path scans = *folders.local_data / "scans";
    std::error_code ec;
    fs::create_directories(scans, ec);
    if (ec || !fs::is_directory(scans, ec)) return std::nullopt;
    return scans / "cache.json";
}

// Puts this scan's records into the cache as it is on disk now. A file whose metadata changed
// since it was analysed gets no entry: its record may describe the older content.
void rewrite_cache(const fs::path& path, const std::vector<AnalysedFile>& files) {
    ScanCache cache = load_scan_cache(path);
    cache.version = scan_cache_version;
    for (const auto& f : files) {
        if (!f.stamp) continue;
        const auto now = read_stamp(fs::path(f.record.photo.path));
        if (!now || !now->mtime() || *now != *f.stamp) continue;
        cache.files.insert_or_assign(f.record.photo.path,
                                     CachedFile{*now->mtime(), now->size,
                                                photo::Record{photo::clone_photo(f.record.photo), f.record.sha,
                                                              f.record.phash, f.record.turned}});
    }
    store_scan_cache(path, cache);
}

}  // namespace

std::expected<std::uint64_t, std::string> scan_job(Env& env, const std::vector<std::string>& paths,
                                                   AnalysisProbe* probe) {
    std::vector<fs::path> roots(paths.begin(), paths.end());
    if (auto refused = check_roots(roots)) return std::unexpected(*refused);

    const auto previews = photo::previews_dir(env.folders);
    const auto cache_file = cache_path(env.folders);
    const ScanCache cache = load_scan_cache(cache_file);
    const auto face_model = photo::FaceModel::load(env.folders.resources);

    std::vector<fs::path> work;
    std::vector<fs::path> cloud_only;
    for (auto& file : walk_roots(roots)) {
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && platform::is_cloud_only(file)) cloud_only.push_back(std::move(file));
        else work.push_back(std::move(file));
    }
    env.events.emit("scan-skipped", json(cloud_only.size()));
    {
        std::lock_guard lock(env.scan.mutex);
        env.scan.skipped_files = std::move(cloud_only);
    }
    const auto stopped = [&] { return env.cancel.load(std::memory_order_relaxed); };
    if (stopped()) return std::unexpected(cancelled);

    const HashResult hashed = hash_phase(work, env.cancel, env.events);
    emit_progress(env.events, scan_progress_event, {0, work.size(), 2});
    if (stopped()) return std::unexpected(cancelled);

    AnalysisResult analysed = analysis_phase(
        work, AnalysisInputs{cache, hashed.digests, face_model, previews, env.cancel, env.events, probe});
    // A stop that was asked for and withdrawn meanwhile still left files out: the scan is not whole.
    if (stopped() || hashed.skipped || analysed.skipped) return std::unexpected(cancelled);

    if (cache_file) rewrite_cache(*cache_file, analysed.files);

    std::vector<photo::Record> records;
    records.reserve(analysed.files.size());
    for (auto& f : analysed.files) records.push_back(std::move(f.record));
    {
        std::lock_guard lock(env.scan.mutex);
        env.scan.records = std::move(records);
        env.scan.trash_batches.clear();
        env.scan.roots = paths;
    }
    return work.size();
}

CommandResult scan_folder_command(const std::vector<std::string>& paths, Env& env) {
    env.cancel.store(false, std::memory_order_relaxed);
    try {
        auto count = scan_job(env, paths);
        if (!count) return std::unexpected(count.error());
        return json(*count);
    } catch (const std::exception& e) {
        return std::unexpected(std::string("the scan failed: ") + e.what());
    }
}

}  // namespace pelvor::scan
