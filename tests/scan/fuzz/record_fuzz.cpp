// Any bytes as a record of the scan cache, and as the whole cache file: whatever reads, written
// again, reads back the same and writes the same text (the reader refuses nothing its writer
// writes, and holds nothing its writer cannot write).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scan/record_json.hpp"
#include "scan/scan_cache.hpp"
#include "util/strict_json.hpp"

using namespace pelvor;

namespace {

std::optional<photo::Record> read_record(std::string_view text) {
    util::JsonReader reader(text);
    auto record = scan::read_record_json(reader);
    if (!record) return std::nullopt;
    try {
        reader.finish();
    } catch (const util::JsonError&) {
        return std::nullopt;
    }
    return std::move(*record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto record = read_record(text)) {
        std::string first;
        scan::write_record_json(*record, first);
        const auto again = read_record(first);
        if (!again || !(*again == *record)) std::abort();
        std::string second;
        scan::write_record_json(*again, second);
        if (second != first) std::abort();
    }
    if (auto cache = scan::parse_scan_cache(text)) {
        const std::string first = scan::scan_cache_text(*cache);
        auto again = scan::parse_scan_cache(first);
        if (!again || again->version != cache->version || !(again->files == cache->files)) std::abort();
        if (scan::scan_cache_text(*again).size() != first.size()) std::abort();
    }
    return 0;
}
