// The scan cache: every photo of the completed scans with its file's modification time and size
// at that moment, so that a later scan can reuse the record of an unchanged file.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "photo/record.hpp"
#include "platform/folders.hpp"
#include "util/file_result.hpp"

namespace pelvor::scan {

inline constexpr std::uint32_t kScanCacheVersion = 8;
// The file's name in the scans folder.
inline constexpr const char* kScanCacheName = "cache.json";
// The largest file that is read as a cache. An entry takes about 1 KB (a photo path of 80
// characters written three times, its thumbnail's path and its measures), so a library of
// 100,000 photos gives about 100 MB; ten times that leaves room for long paths and for the
// entries of folders that are no longer scanned. A larger file is damaged (a write gone wrong,
// something appended) and counts as unreadable, unread: the next completed scan replaces it.
inline constexpr std::uint64_t kScanCacheMaxBytes = std::uint64_t{1} << 30;

struct CachedFile {
    std::int64_t mtime = 0;  // whole seconds since the Unix epoch
    std::uint64_t size = 0;
    photo::Record record;
    bool operator==(const CachedFile&) const = default;
};

// The entries by the photo's path text; each key once, no order. A loaded cache keeps its
// entries in one block and its keys in the file's text, which makes loading 100,000 entries
// cheap in allocations.
class CachedFiles {
    using Index = std::unordered_map<std::string_view, std::size_t>;

public:
    class const_iterator {
    public:
        using value_type = std::pair<std::string_view, const CachedFile&>;
        const_iterator(Index::const_iterator it, const std::vector<CachedFile>* entries)
            : it_(it), entries_(entries) {}
        value_type operator*() const { return {it_->first, (*entries_)[it_->second]}; }
        const_iterator& operator++() {
            ++it_;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return it_ == o.it_; }

    private:
        Index::const_iterator it_;
        const std::vector<CachedFile>* entries_;
    };

    CachedFiles() = default;
    // Keys may point into this object's own storage: moves keep them valid, copies would not.
    CachedFiles(CachedFiles&&) = default;
    CachedFiles& operator=(CachedFiles&&) = default;
    CachedFiles(const CachedFiles&) = delete;
    CachedFiles& operator=(const CachedFiles&) = delete;

    std::size_t size() const { return index_.size(); }
    bool empty() const { return index_.empty(); }
    const CachedFile* find(std::string_view key) const;
    CachedFile* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    const CachedFile& at(std::string_view key) const;  // throws std::out_of_range
    void insert_or_assign(std::string_view key, CachedFile entry);
    const_iterator begin() const { return {index_.begin(), &entries_}; }
    const_iterator end() const { return {index_.end(), &entries_}; }
    bool operator==(const CachedFiles& other) const;

private:
    friend struct CacheLoader;
    std::string_view own(std::string_view key);

    std::vector<CachedFile> entries_;   // may hold entries that a later one replaced
    std::deque<std::string> own_keys_;  // keys not found in text_
    std::shared_ptr<const std::string> text_;
    Index index_;
};

struct ScanCache {
    std::uint32_t version = 0;
    CachedFiles files;
};

// Where the cache file is kept ("scans/cache.json" in the local data folder); nothing is made.
std::optional<std::filesystem::path> scan_cache_file(const platform::Folders& folders);

// The cache in the file, or the empty cache (version 0) when there is no path, no readable file,
// a file larger than kScanCacheMaxBytes, no parsable text or another version. Never fails.
ScanCache load_scan_cache(const std::optional<std::filesystem::path>& path);
// Writes the file through a temporary file and a rename, or removes it when there are no
// entries. On failure the old file stays as it was; the scan ignores the failure, the cache
// being only an aid.
util::FileResult<void> store_scan_cache(const std::filesystem::path& path, const ScanCache& cache);

// The text forms behind the two operations.
std::optional<ScanCache> parse_scan_cache(std::string text);
std::string scan_cache_text(const ScanCache& cache);

}  // namespace pelvor::scan
