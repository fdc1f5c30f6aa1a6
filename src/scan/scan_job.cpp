#include "scan/scan_job.hpp"

#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>

#include "photo/formats/reader.hpp"
#include "photo/rendition/rendition.hpp"
#include "platform/file_attributes.hpp"
#include "platform/path_text.hpp"
#include "scan/commands.hpp"
#include "scan/filters.hpp"
#include "scan/progress.hpp"
#include "scan/unreadable.hpp"
#include "scan/walk.hpp"
#include "session/install.hpp"
#include "util/folder_fd.hpp"

namespace pelvor::scan {
namespace fs = std::filesystem;

namespace {

const std::string kNotADirectory = "not a directory";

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
    const auto file = scan_cache_file(folders);
    std::error_code ec;
    if (!file || !util::make_folders(file->parent_path()) || !fs::is_directory(file->parent_path(), ec))
        return std::nullopt;
    return file;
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

// The metadata of each of `count` files (links followed), none where it cannot be read, and with
// `changed` their change times from the same reading. Files come folder by folder: each run reads
// them through its folder's handle.
template <typename PathOf>
std::vector<std::optional<FileStamp>> read_stamps(std::size_t count, const PathOf& path_of,
                                                  std::vector<struct timespec>* changed = nullptr) {
    std::vector<std::optional<FileStamp>> stamps(count);
    if (changed) changed->assign(count, {});
    const auto read_range = [&](std::size_t from, std::size_t to) {
        std::unique_ptr<FolderStat> folder;
        std::string_view folder_path;
        for (std::size_t k = from; k < to; ++k) {
            const std::string& path = path_of(k);
            const std::string_view parent = parent_of(path);
            if (!folder || folder_path != parent) {
                folder = std::make_unique<FolderStat>(fs::path(parent));
                folder_path = parent;
            }
            stamps[k] = folder->read(path, changed ? &(*changed)[k] : nullptr);
        }
    };
    if (count < 1024)
        read_range(0, count);
    else
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 256),
                          [&](const auto& r) { read_range(r.begin(), r.end()); });
    return stamps;
}

// The record the cache keeps for place i: the scan's own, or, for a new record that its new
// thumbnail completes, the record as the next scan would complete it from that thumbnail, so
// that the next scan finds it whole.
photo::Record cache_record(const AnalysisResult& analysed, std::size_t i) {
    const photo::Record& r = analysed.records[i];
    photo::Record out{photo::clone_photo(r.photo), r.sha, r.phash, r.turned, r.taken_from_file, r.modified};
    if (const auto& findings = analysed.thumbnail_findings[i]) complete_from_thumbnail(out, *findings);
    return out;
}

// Puts this scan's records into the cache as it is on disk now (the copy loaded at the start
// when the file is still that one). A file whose metadata changed since it was analysed gets no
// entry: its record may describe the older content. An unchanged cache is not written again.
void rewrite_cache(const fs::path& path, ScanCache loaded, const std::optional<FileIdentity>& loaded_from,
                   const std::vector<std::optional<FileStamp>>& stamps, const AnalysisResult& analysed,
                   std::span<const UnreadRecord> unread) {
    // A photo the user may not read gets no entry: once it may be, its time and size are the same,
    // and the next scan must read it rather than take this record over.
    std::vector<char> refused(analysed.records.size(), 0);
    for (const auto& u : unread)
        if (u.reason == kNoPermission) refused[u.index] = 1;
    // In the loaded copy, the entries of files reused as cached lent their records to this scan
    // (they get copies back before it is stored); a copy read again holds its own.
    const bool as_loaded = loaded_from && identify(path) == loaded_from;
    ScanCache cache = as_loaded ? std::move(loaded) : load_scan_cache(path);
    bool changed = cache.version != kScanCacheVersion;
    cache.version = kScanCacheVersion;
    const auto& records = analysed.records;
    const auto& outcomes = analysed.outcomes;

    // An entry that already says what this scan found needs no new reading: if the file changed
    // since, its old time and size no longer match and the next scan measures it again.
    std::vector<std::size_t> fresh;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!stamps[i] || !stamps[i]->mtime()) continue;
        if (as_loaded && outcomes[i] == Outcome::AsCached) continue;
        if (refused[i] && outcomes[i] == Outcome::Measured) continue;
        if (!as_loaded || outcomes[i] == Outcome::Measured) {
            const CachedFile* old = cache.files.find(records[i].photo.path);
            if (old && old->mtime == *stamps[i]->mtime() && old->size == stamps[i]->size &&
                (analysed.thumbnail_findings[i] ? old->record == cache_record(analysed, i)
                                                : old->record == records[i]))
                continue;
        }
        fresh.push_back(i);
    }
    // Files come in walk order, folder by folder.
    const std::vector<std::optional<FileStamp>> now = read_stamps(
        fresh.size(), [&](std::size_t k) -> const std::string& { return records[fresh[k]].photo.path; });
    for (std::size_t k = 0; k < fresh.size(); ++k) {
        const auto i = fresh[k];
        if (!now[k] || !now[k]->mtime() || *now[k] != *stamps[i]) continue;
        cache.files.insert_or_assign(records[i].photo.path,
                                     CachedFile{*now[k]->mtime(), now[k]->size, cache_record(analysed, i)});
        changed = true;
    }
    if (!changed && !cache.files.empty()) return;
    if (as_loaded)
        for (std::size_t i = 0; i < records.size(); ++i)
            if (outcomes[i] == Outcome::AsCached)
                cache.files.find(records[i].photo.path)->record = records[i];
    (void)store_scan_cache(path, cache);
}

}  // namespace

std::expected<std::uint64_t, std::string> scan_job(Env& env, const std::vector<std::string>& paths,
                                                   AnalysisProbe* probe) {
    std::vector<fs::path> roots(paths.begin(), paths.end());
    if (auto refused = check_roots(roots)) return std::unexpected(*refused);

    const auto previews = photo::previews_dir(env.folders);
    const auto cache_file = cache_path(env.folders);
    // The cache, the previews folder's listing and the thumbnail findings are read while the
    // folders are walked and hashed: only the analysis needs them.
    std::optional<FileIdentity> cache_identity;
    ScanCache cache;
    std::optional<ThumbnailMemo> thumbnails;
    FolderStat previews_stat(previews.value_or(fs::path()));
    tbb::task_group loading;
    // Every way out waits for the loading, which works on this frame's variables.
    const struct Joined {
        tbb::task_group& group;
        ~Joined() {
            group.cancel();
            try {
                group.wait();
            } catch (...) {
            }
        }
    } joined{loading};
    loading.run([&] {
        cache_identity = cache_file ? identify(*cache_file) : std::nullopt;
        cache = load_scan_cache(cache_file);
    });
    loading.run([&] { previews_stat.list(); });
    loading.run([&] {
        thumbnails.emplace(cache_file ? std::optional(cache_file->parent_path() / kThumbnailMemoName)
                                      : std::nullopt);
    });
    LazyFaceModel face_model(env.folders.resources);

    // The program's own folders hold copies of photos (the trash, renditions) that are never
    // the user's photos, whatever root is scanned; the originals it restored are.
    std::vector<UnlistedEntry> unlisted;
    auto walked = walk_photo_files(roots, WalkRule::of(env.folders), nullptr, &unlisted);
    // A folder the walk could not open for want of handles would leave its photos out unseen.
    if (!walked) return std::unexpected(walked.error());
    std::vector<std::string> work = std::move(*walked);
    // Each file's metadata is read once, right after the walk and on all cores; the split and
    // both phases work from that reading.
    std::vector<struct timespec> changed;
    std::vector<std::optional<FileStamp>> stamps = read_stamps(
        work.size(), [&](std::size_t k) -> const std::string& { return work[k]; }, &changed);
    std::vector<fs::path> cloud_only;
    if (platform::cloud_attributes_possible()) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < work.size(); ++i) {
            if (stamps[i] && platform::is_cloud_only(fs::path(work[i]))) {
                cloud_only.emplace_back(std::move(work[i]));
                continue;
            }
            if (kept != i) {
                work[kept] = std::move(work[i]);
                stamps[kept] = stamps[i];
                changed[kept] = changed[i];
            }
            ++kept;
        }
        work.resize(kept);
        stamps.resize(kept);
        changed.resize(kept);
    }
    env.events.emit("scan-skipped", json(cloud_only.size()));
    {
        std::lock_guard lock(env.scan.mutex);
        env.scan.skipped_files = std::move(cloud_only);
    }
    const auto stopped = [&] { return env.cancel.load(std::memory_order_relaxed); };
    if (stopped()) return std::unexpected(std::string(kCancelled));

    std::vector<std::uint64_t> sizes(work.size(), 0);
    for (std::size_t i = 0; i < work.size(); ++i)
        if (stamps[i]) sizes[i] = stamps[i]->size;
    HashResult hashed = hash_phase(work, sizes, env.cancel, env.events);
    emit_progress(env.events, kScanProgressEvent, {0, work.size(), 2});
    if (stopped()) return std::unexpected(std::string(kCancelled));
    loading.wait();

    AnalysisResult analysed =
        analysis_phase(work, stamps,
                       AnalysisInputs{cache, hashed.digests, face_model, previews, previews_stat, *thumbnails,
                                      env.cancel, env.events, probe});
    // A stop that was asked for and withdrawn meanwhile still left files out: the scan is not whole.
    if (stopped() || hashed.skipped || analysed.skipped) return std::unexpected(std::string(kCancelled));
    // What could not be read, which the page names with the reason.
    const auto unread = unread_records(analysed.records);
    // A photo moved or deleted since the walk found it is not on this computer any more: never
    // offered for a move, never the one a group keeps, as after a move that found it gone.
    for (const auto& u : unread)
        if (u.reason == kGone) analysed.records[u.index].photo.missing = true;
    env.events.emit(kUnreadableEvent, unreadable_list(analysed.records, unread, unlisted));

    if (cache_file) rewrite_cache(*cache_file, std::move(cache), cache_identity, stamps, analysed, unread);
    thumbnails->store();

    // Each photo as the walk saw it: the trash later moves only a file still as seen, with no
    // look of its own at the files the scan did not touch since.
    std::unordered_map<std::string, util::SeenFile> seen;
    seen.reserve(work.size());
    for (std::size_t i = 0; i < work.size(); ++i)
        if (stamps[i])
            seen.try_emplace(
                work[i], util::SeenFile{stamps[i]->size, {stamps[i]->seconds, stamps[i]->nanos}, changed[i]});

    // The records replaced are released here, outside the lock.
    install_review(env, NewReview{std::move(analysed.records), paths, {}, std::move(seen)});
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
