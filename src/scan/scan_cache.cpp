#include "scan/scan_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "scan/record_json.hpp"
#include "util/atomic_file.hpp"
#include "util/huge_pages.hpp"
#include "util/strict_json.hpp"

namespace pelvor::scan {
namespace {

using util::JsonReader;

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0 && st.st_size > 0;
    util::reserve_large(text, sized ? static_cast<std::size_t>(st.st_size) + 1 : std::size_t{1} << 16);
    std::size_t used = 0;
    ssize_t n = 0;
    do {
        if (used == text.capacity()) util::reserve_large(text, text.capacity() * 2);
        // Reads straight into the reservation: a 100 MB buffer is not zero-filled first.
        text.resize_and_overwrite(text.capacity(), [&](char* data, std::size_t capacity) {
            do n = ::read(fd, data + used, capacity - used);
            while (n < 0 && errno == EINTR);
            if (n > 0) used += static_cast<std::size_t>(n);
            return used;
        });
    } while (n > 0);
    ::close(fd);
    if (n < 0) return std::nullopt;
    return text;
}

CachedFile read_cached_file(JsonReader& r) {
    CachedFile entry;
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
    unsigned seen = 0;
    std::string_view key;
    while (r.next_member(key)) {
        unsigned bit;
        if (key == "mtime") bit = 1;
        else if (key == "size") bit = 2;
        else if (key == "record") bit = 4;
        else {
            r.skip_value();
            continue;
        }
        if (seen & bit) r.fail("duplicate key");
        seen |= bit;
        if (bit == 1) entry.mtime = r.read_i64();
        else if (bit == 2) entry.size = r.read_u64();
        else entry.record = read_record_json_or_throw(r);
    }
    if (seen != 7) r.fail("missing key");
    return entry;
}

void read_files(JsonReader& r, ScanCache& cache) {
    if (r.peek() != JsonReader::Kind::Object) r.fail("object expected");
    r.begin_object();
    std::string_view key;
    while (r.next_member(key)) {
        std::string path(key);
        // A path given twice: the later member wins.
        cache.files.insert_or_assign(std::move(path), read_cached_file(r));
    }
}

}  // namespace

std::optional<ScanCache> parse_scan_cache(std::string_view text) {
    try {
        JsonReader r(text);
        ScanCache cache;
        const auto read_version = [&] { return static_cast<std::uint32_t>(r.read_u64(UINT32_MAX)); };
        if (r.peek() == JsonReader::Kind::Array) {
            r.begin_array();
            if (!r.next_element()) r.fail("two elements expected");
            cache.version = read_version();
            if (!r.next_element()) r.fail("two elements expected");
            read_files(r, cache);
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
                    read_files(r, cache);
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

ScanCache load_scan_cache(const std::optional<std::filesystem::path>& path) {
    if (!path) return {};
    const auto text = read_whole_file(*path);
    if (!text) return {};
    auto cache = parse_scan_cache(*text);
    if (!cache || cache->version != scan_cache_version) return {};
    return std::move(*cache);
}

std::string scan_cache_text(const ScanCache& cache) {
    std::string out;
    util::reserve_large(out, cache.files.size() * 1100 + 64);
    out += "{\"version\":";
    util::json_append_u64(out, cache.version);
    out += ",\"files\":{";
    bool first = true;
    for (const auto& [path, entry] : cache.files) {
        if (!first) out += ',';
        first = false;
        util::json_append_string(out, path);
        out += ":{\"mtime\":";
        util::json_append_i64(out, entry.mtime);
        out += ",\"size\":";
        util::json_append_u64(out, entry.size);
        out += ",\"record\":";
        write_record_json(entry.record, out);
        out += '}';
    }
    out += "}}";
    return out;
}

void store_scan_cache(const std::filesystem::path& path, const ScanCache& cache) {
    if (cache.files.empty()) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return;
    }
    // A torn file would only read as absent, but a rename also keeps the old cache usable when
    // the disk is full.
    (void)util::write_file_atomic(path, scan_cache_text(cache));
}

}  // namespace pelvor::scan
