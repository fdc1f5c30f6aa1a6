#include "scan/scan_job.hpp"

#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <exception>
#include <memory>
#include <mutex>
#include <system_error>

#include "photo/rendition.hpp"
#include "platform/file_attributes.hpp"
#include "platform/path_text.hpp"
#include "scan/commands.hpp"
#include "scan/filters.hpp"
#include "scan/progress.hpp"
#include "scan/walk.hpp"
#include "util/folder_fd.hpp"

namespace pelvor::scan {
namespace fs = std::filesystem;

namespace {

const std::string kNotADirectory = "not a directory";
const std::string kCancelled = "cancelled";

std::optional<std::string> check_roots(const std::vector<fs::path>& roots) {
    if (roots.empty()) return kNotADirectory;
    for (const auto& root : roots) {
        struct stat st {};
        if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kNotADirectory;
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
    if (!util::make_folders(scans) || !fs::is_directory(scans, ec)) return std::nullopt;
    return scans / "cache.json";
}

// The identity of the cache file as it was loaded, to tell whether it changed since.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    FileStamp stamp;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identify(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{
        st.st_dev, st.st_ino,
        FileStamp{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec}};
}

// Puts this scan's records into the cache as it is on disk now (the copy loaded at the start
// when the file is still that one). A file whose metadata changed since it was analysed gets no
// entry: its record may describe the older content. An unchanged cache is not written again.
void rewrite_cache(const fs::path& path, ScanCache loaded, const std::optional<FileIdentity>& loaded_from,
                   const std::vector<AnalysedFile>& files) {
    const auto now_identity = identify(path);
    ScanCache cache = loaded_from && now_identity == loaded_from ? std::move(loaded) : load_scan_cache(path);
    bool changed = cache.version != kScanCacheVersion;
    cache.version = kScanCacheVersion;

    // An entry that already says what this scan found needs no new reading: if the file changed
    // since, its old time and size no longer match and the next scan measures it again.
    std::vector<std::size_t> fresh;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        if (!f.stamp || !f.stamp->mtime()) continue;
        const CachedFile* old = cache.files.find(f.record.photo.path);
        if (old && old->mtime == *f.stamp->mtime() && old->size == f.stamp->size && old->record == f.record)
            continue;
        fresh.push_back(i);
    }
    // Files come in walk order, folder by folder: each run reads them through its folder's handle.
    std::vector<std::optional<FileStamp>> now(fresh.size());
    const auto read_range = [&](std::size_t from, std::size_t to) {
        std::unique_ptr<FolderStat> folder;
        for (std::size_t k = from; k < to; ++k) {
            const std::string& path = files[fresh[k]].record.photo.path;
            const auto slash = path.rfind('/');
            const std::string_view parent =
                slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash);
            if (!folder || folder->folder() != parent)
                folder = std::make_unique<FolderStat>(fs::path(parent));
            now[k] = folder->read(path);
        }
    };
    if (fresh.size() < 2048)
        read_range(0, fresh.size());
    else
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, fresh.size(), 256),
                          [&](const auto& r) { read_range(r.begin(), r.end()); });
    for (std::size_t k = 0; k < fresh.size(); ++k) {
        const auto& f = files[fresh[k]];
        if (!now[k] || !now[k]->mtime() || *now[k] != *f.stamp) continue;
        cache.files.insert_or_assign(
            f.record.photo.path, CachedFile{*now[k]->mtime(), now[k]->size,
                                            photo::Record{photo::clone_photo(f.record.photo), f.record.sha,
                                                          f.record.phash, f.record.turned}});
        changed = true;
    }
    if (changed || cache.files.empty()) (void)store_scan_cache(path, cache);
}

}  // namespace

std::expected<std::uint64_t, std::string> scan_job(Env& env, const std::vector<std::string>& paths,
                                                   AnalysisProbe* probe) {
    std::vector<fs::path> roots(paths.begin(), paths.end());
    if (auto refused = check_roots(roots)) return std::unexpected(*refused);

    const auto previews = photo::previews_dir(env.folders);
    const auto cache_file = cache_path(env.folders);
    // The cache and the previews folder's listing are read while the folders are walked: none
    // needs the others.
    std::optional<FileIdentity> cache_identity;
    ScanCache cache;
    std::optional<ThumbnailMemo> thumbnails;
    FolderStat previews_stat(previews.value_or(fs::path()));
    tbb::task_group loading;
    loading.run([&] {
        cache_identity = cache_file ? identify(*cache_file) : std::nullopt;
        cache = load_scan_cache(cache_file);
        previews_stat.list();
    });
    loading.run([&] {
        thumbnails.emplace(cache_file ? std::optional(cache_file->parent_path() / kThumbnailMemoName)
                                      : std::nullopt);
    });
    LazyFaceModel face_model(env.folders.resources);

    // Each file's metadata is read once, as the walk lists it; the split and both phases work
    // from that reading.
    std::vector<std::optional<FileStamp>> found_stamps;
    std::expected<std::vector<fs::path>, std::string> walked;
    try {
        walked = walk_roots(roots, &found_stamps);
    } catch (...) {
        loading.wait();
        throw;
    }
    loading.wait();
    // A folder the walk could not open for want of handles would leave its photos out unseen.
    if (!walked) return std::unexpected(walked.error());
    std::vector<fs::path>& found = *walked;
    std::vector<fs::path> work;
    std::vector<std::optional<FileStamp>> stamps;
    std::vector<fs::path> cloud_only;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found_stamps[i] && platform::is_cloud_only(found[i])) {
            cloud_only.push_back(std::move(found[i]));
        } else {
            work.push_back(std::move(found[i]));
            stamps.push_back(found_stamps[i]);
        }
    }
    env.events.emit("scan-skipped", json(cloud_only.size()));
    {
        std::lock_guard lock(env.scan.mutex);
        env.scan.skipped_files = std::move(cloud_only);
    }
    const auto stopped = [&] { return env.cancel.load(std::memory_order_relaxed); };
    if (stopped()) return std::unexpected(kCancelled);

    std::vector<std::uint64_t> sizes(work.size(), 0);
    for (std::size_t i = 0; i < work.size(); ++i)
        if (stamps[i]) sizes[i] = stamps[i]->size;
    const HashResult hashed = hash_phase(work, sizes, env.cancel, env.events);
    emit_progress(env.events, kScanProgressEvent, {0, work.size(), 2});
    if (stopped()) return std::unexpected(kCancelled);

    AnalysisResult analysed =
        analysis_phase(work, stamps,
                       AnalysisInputs{cache, hashed.digests, face_model, previews, previews_stat, *thumbnails,
                                      env.cancel, env.events, probe});
    // A stop that was asked for and withdrawn meanwhile still left files out: the scan is not whole.
    if (stopped() || hashed.skipped || analysed.skipped) return std::unexpected(kCancelled);

    if (cache_file) rewrite_cache(*cache_file, std::move(cache), cache_identity, analysed.files);
    thumbnails->store();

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
