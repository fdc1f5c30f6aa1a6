/*
 * Loads, parses, prints and stores the scan cache: a JSON object with a "version" and a "files"
 * object that maps each path to its mtime, size and record. CachedFiles keeps the entries in a
 * vector plus an index from key views to positions, and parsed keys point into the cache text that
 * the CachedFiles shares, other keys into copies it owns. load_scan_cache reads and parses the
 * file and falls back to an empty cache on any failure or other version. store_scan_cache removes
 * the file for an empty cache, else writes scan_cache_text atomically, and both reading a large
 * "files" object and writing one run on all cores.
 */
#include "scan/scan_cache.hpp"

#include <tbb/parallel_for.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include "scan/record_json.hpp"
#include "util/file_ops.hpp"
#include "util/huge_pages.hpp"
#include "util/staged_file.hpp"
#include "util/strict_json.hpp"
#include "util/temporaries.hpp"

namespace pelvor::scan {

using util::JsonReader;

const CachedFile* CachedFiles::find(std::string_view key) const {
    const auto it = index_.find(key);
    // The pointer is into entries_, a vector: adding a new key can move the entries and leave it
    // dangling.
    return it == index_.end() ? nullptr : &entries_[it->second];
}

CachedFile* CachedFiles::find(std::string_view key) {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second];
}

const CachedFile& CachedFiles::at(std::string_view key) const {
    if (const auto* entry = find(key)) return *entry;
    throw std::out_of_range("no cache entry");
}

// The index keys are views, so a key from outside the cache text is copied into own_keys_, and the
// view refers to that copy.
std::string_view CachedFiles::own(std::string_view key) { return own_keys_.emplace_back(key); }

// An existing key keeps its slot and only its entry is replaced; a new key appends an entry and
// indexes a copy of the key.
void CachedFiles::insert_or_assign(std::string_view key, CachedFile entry) {
    if (const auto it = index_.find(key); it != index_.end()) {
        entries_[it->second] = std::move(entry);
        return;
    }
    entries_.push_back(std::move(entry));
    index_.emplace(own(key), entries_.size() - 1);
}

// Independent of order: with equal sizes and unique index keys, finding each of this cache's keys
// in the other with an equal entry shows that both hold the same pairs.
bool CachedFiles::operator==(const CachedFiles& other) const {
    if (size() != other.size()) return false;
    for (const auto& [key, entry] : *this) {
        const auto* mine = other.find(key);
        if (!mine || !(*mine == entry)) return false;
    }
    return true;
}

// Reads the "files" object. A large one in two passes: one over the text that finds each
// member's key and value, then every value read into its record on all cores.
struct CacheLoader {
    static void read_files(JsonReader& r, CachedFiles& files,
                           const std::shared_ptr<const std::string>& text) {
        if (r.peek() != JsonReader::Kind::Object) r.fail("object expected");
        // The text is shared into files first, so keys that point into it stay valid for as long
        // as files lives.
        files.text_ = text;
        r.begin_object();
        std::string_view key;
        const char* const begin = text->data();
        const char* const end = begin + text->size();
        // A key with escapes lives in the reader's scratch space: keep a copy.
        const auto keep = [&](std::string_view k) {
            // A key lying inside the text is used as is; one outside it, such as a key whose
            // escapes were decoded into scratch space, is copied.
            return k.data() >= begin && k.data() < end ? k : files.own(k);
        };

        // A small cache is read in one pass; waking the pool would cost more than it saves.
        if (text->size() < (std::size_t{4} << 20)) {
            while (r.next_member(key)) {
                key = keep(key);
                files.entries_.push_back(read_cached_file(r));
                // A path given twice: the later member wins.
                files.index_.insert_or_assign(key, files.entries_.size() - 1);
            }
            return;
        }

        // First pass: each member's key and the raw text of its value, without parsing the value;
        // the text size over 512 is only a first guess at the member count.
        std::vector<std::pair<std::string_view, std::string_view>> members;
        members.reserve(text->size() / 512);
        while (r.next_member(key)) members.emplace_back(keep(key), r.skip_value_text());

        files.entries_.reserve(members.size());
        util::advise_huge_pages(files.entries_.data(), files.entries_.capacity() * sizeof(CachedFile));
        // entries_ is sized up front so that each task writes only its own slots, entries_[i] for
        // members[i], and no task grows the vector.
        files.entries_.resize(members.size());
        std::atomic<bool> failed{false};
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, members.size(), 256), [&](const auto& range) {
            // Once any value fails, the remaining ranges stop early, since the whole parse fails
            // below anyway.
            for (std::size_t i = range.begin(); i < range.end() && !failed.load(std::memory_order_relaxed);
                 ++i) {
                try {
                    JsonReader value(members[i].second);
                    files.entries_[i] = read_cached_file(value);
                    value.finish();
                } catch (const util::JsonError&) {
                    failed.store(true, std::memory_order_relaxed);
                }
            }
        });
        // A failed value fails the whole files object here on the calling thread rather than
        // inside a task.
        if (failed) r.fail("bad entry");
        files.index_.reserve(members.size());
        // Indexed in text order, so a key given twice maps to its later member, as in the one-pass
        // reading.
        for (std::size_t i = 0; i < members.size(); ++i) files.index_.insert_or_assign(members[i].first, i);
    }

    static CachedFile read_cached_file(JsonReader& r) {
        CachedFile entry;
        // Array form: exactly [mtime, size, record]; a missing or fourth element fails.
        if (r.peek() == JsonReader::Kind::Array) {
            r.begin_array();
            if (!r.next_element()) r.fail("three elements expected");
            entry.mtime = r.read_i64();
            if (!r.next_element()) r.fail("three elements expected");
            entry.size = r.read_u64();
            if (!r.next_element()) r.fail("three elements expected");
            entry.record = read_record_json_or_throw(r);
            if (r.next_element()) r.fail("three elements expected");
            return entry;
        }
        r.begin_object();
        // One bit per known key, 1 for mtime, 2 for size and 4 for record; unknown keys are
        // skipped. All three must appear exactly once, so {"size":1,"mtime":2} ends with seen = 3
        // and fails.
        unsigned seen = 0;
        std::string_view key;
        while (r.next_member(key)) {
            unsigned bit;
            if (key == "mtime")
                bit = 1;
            else if (key == "size")
                bit = 2;
            else if (key == "record")
                bit = 4;
            else {
                r.skip_value();
                continue;
            }
            if (seen & bit) r.fail("duplicate key");
            seen |= bit;
            if (bit == 1)
                entry.mtime = r.read_i64();
            else if (bit == 2)
                entry.size = r.read_u64();
            else
                entry.record = read_record_json_or_throw(r);
        }
        if (seen != 7) r.fail("missing key");
        return entry;
    }
};

std::optional<ScanCache> parse_scan_cache(std::string owned) {
    // The text is shared so that the key views in the returned cache keep it alive past this call.
    const auto text = std::make_shared<const std::string>(std::move(owned));
    try {
        JsonReader r(*text);
        ScanCache cache;
        // UINT32_MAX is passed as the bound, matching the 32-bit version field.
        const auto read_version = [&] { return static_cast<std::uint32_t>(r.read_u64(UINT32_MAX)); };
        // Two top-level forms are accepted: [version, files], or an object whose "version" and
        // "files" may come in any order, with other keys skipped.
        if (r.peek() == JsonReader::Kind::Array) {
            r.begin_array();
            if (!r.next_element()) r.fail("two elements expected");
            cache.version = read_version();
            if (!r.next_element()) r.fail("two elements expected");
            CacheLoader::read_files(r, cache.files, text);
            if (r.next_element()) r.fail("two elements expected");
        } else {
            r.begin_object();
            bool has_version = false, has_files = false;
            std::string_view key;
            while (r.next_member(key)) {
                if (key == "version") {
                    if (has_version) r.fail("duplicate key");
                    has_version = true;
                    cache.version = read_version();
                } else if (key == "files") {
                    if (has_files) r.fail("duplicate key");
                    has_files = true;
                    CacheLoader::read_files(r, cache.files, text);
                } else {
                    r.skip_value();
                }
            }
            if (!has_version || !has_files) r.fail("missing key");
        }
        r.finish();
        return cache;
    } catch (const util::JsonError&) {
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> scan_cache_file(const platform::Folders& folders) {
    // No local data folder means no cache file, and load_scan_cache then gives an empty cache.
    if (!folders.local_data) return std::nullopt;
    return *folders.local_data / "scans" / kScanCacheName;
}

ScanCache load_scan_cache(const std::optional<std::filesystem::path>& path) {
    if (!path) return {};
    // A failed or bounded read gives an empty cache, as do unparsable text and another version, so
    // a format change discards the old cache.
    auto text = util::read_file(*path, kScanCacheMaxBytes);
    if (!text) return {};
    auto cache = parse_scan_cache(std::move(*text));
    if (!cache || cache->version != kScanCacheVersion) return {};
    return std::move(*cache);
}

namespace {

// Always the object form with keys in a fixed order; the caller puts the commas between entries.
void append_entry(std::string& out, std::string_view path, const CachedFile& entry) {
    util::json_append_string(out, path);
    out += ":{\"mtime\":";
    util::json_append_i64(out, entry.mtime);
    out += ",\"size\":";
    util::json_append_u64(out, entry.size);
    out += ",\"record\":";
    write_record_json(entry.record, out);
    out += '}';
}

}  // namespace

std::string scan_cache_text(const ScanCache& cache) {
    std::vector<std::pair<std::string_view, const CachedFile*>> entries;
    entries.reserve(cache.files.size());
    // The views point into cache, which must stay unchanged until the text is built.
    for (const auto& [path, entry] : cache.files) entries.emplace_back(path, &entry);

    // A large cache is written in runs on all cores, then joined.
    constexpr std::size_t kRun = 2048;
    // Runs of 2048 entries, rounded up: 5000 entries give 3 runs, 0 to 2048, 2048 to 4096 and 4096
    // to 5000; no entries give no runs and the text {"version":V,"files":{}}.
    const std::size_t runs = (entries.size() + kRun - 1) / kRun;
    std::vector<std::string> parts(runs);
    const auto write_run = [&](std::size_t r) {
        std::string& part = parts[r];
        const std::size_t from = r * kRun, to = std::min(entries.size(), from + kRun);
        util::reserve_large(part, (to - from) * 1100);
        for (std::size_t i = from; i < to; ++i) {
            if (i != from) part += ',';
            append_entry(part, entries[i].first, *entries[i].second);
        }
    };
    // A single run is written on this thread without waking the pool.
    if (runs > 1)
        tbb::parallel_for(std::size_t{0}, runs, write_run);
    else if (runs == 1)
        write_run(0);

    // 64 bytes for the surrounding text, plus one per run for the comma between runs.
    std::size_t total = 64;
    for (const auto& part : parts) total += part.size() + 1;
    std::string out;
    util::reserve_large(out, total);
    out += "{\"version\":";
    util::json_append_u64(out, cache.version);
    out += ",\"files\":{";
    // Runs are joined in their order, so the output keeps the cache's iteration order.
    for (std::size_t r = 0; r < runs; ++r) {
        if (r) out += ',';
        out += parts[r];
    }
    out += "}}";
    return out;
}

util::FileResult<void> store_scan_cache(const std::filesystem::path& path, const ScanCache& cache) {
    // What a scan killed while writing left beside the cache goes first.
    if (path.has_parent_path()) util::remove_stale_temporaries(path.parent_path());
    // An empty cache leaves no file, and a file already gone counts as success.
    if (cache.files.empty()) {
        auto removed = util::remove_file(path);
        if (!removed && removed.error().value() == ENOENT) return {};
        return removed;
    }
    // A torn file would only read as absent, but a rename also keeps the old cache usable when
    // the disk is full.
    return util::write_file_atomic(path, scan_cache_text(cache));
}

}  // namespace pelvor::scan
