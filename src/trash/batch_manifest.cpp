/*
 * Turns a batch's manifest to and from JSON text: a list of entries, each naming a photo's
 * original path, its stored name in the batch, a preview, and optionally its size, link count and
 * two times. write_trash_manifest emits one object per entry with fixed indentation and leaves out
 * absent optional fields. read_trash_manifest takes objects or an older three-value array form,
 * and turns any JsonError from the strict reader into a message with a line and column.
 * stored_name builds a photo's name inside the batch, and entry_problem flags entries whose names
 * could lead outside it.
 */
#include "trash/batch_manifest.hpp"

#include <algorithm>

#include "util/strict_json.hpp"

namespace pelvor::trash {
namespace {

using util::JsonReader;

// A time is either null, read as absent, or exactly two values: signed seconds, then nanoseconds
// read as unsigned with 999'999'999 passed as the bound.
std::optional<EntryTime> read_time(JsonReader& reader) {
    if (reader.take_null()) return std::nullopt;
    reader.begin_array();
    EntryTime t;
    if (!reader.next_element()) reader.fail("a time needs its seconds");
    t.seconds = reader.read_i64();
    if (!reader.next_element()) reader.fail("a time needs its nanoseconds");
    t.nanos = static_cast<std::int64_t>(reader.read_u64(999'999'999));
    if (reader.next_element()) reader.fail("more than two values in a time");
    return t;
}

// Each time is written after the members before it, so it opens with its own comma and newline.
void write_time(std::string& out, const char* key, const EntryTime& t) {
    out += ",\n    \"";
    out += key;
    out += "\": [" + std::to_string(t.seconds) + ", " + std::to_string(t.nanos) + "]";
}

std::optional<std::string> read_preview(JsonReader& reader) {
    if (reader.take_null()) return std::nullopt;
    return reader.read_string();
}

// The form the writer never produces but older files may hold: [original, stored, preview?].
ManifestEntry read_array_entry(JsonReader& reader) {
    ManifestEntry entry;
    reader.begin_array();
    if (!reader.next_element()) reader.fail("\"original\" expected");
    entry.original = reader.read_string();
    if (!reader.next_element()) reader.fail("\"stored\" expected");
    entry.stored = reader.read_string();
    if (reader.next_element()) {
        entry.preview = read_preview(reader);
        if (reader.next_element()) reader.fail("more than three values in an entry");
    }
    return entry;
}

ManifestEntry read_entry(JsonReader& reader) {
    if (reader.peek() == JsonReader::Kind::Array) return read_array_entry(reader);
    if (reader.peek() != JsonReader::Kind::Object) reader.fail("an entry must be an object");
    ManifestEntry entry;
    bool has_original = false;
    bool has_stored = false;
    std::vector<std::string> seen;
    reader.begin_object();
    std::string_view key;
    while (reader.next_member(key)) {
        // A key met twice in one entry fails the read instead of letting the later value win; keys
        // not named below are skipped, not refused.
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) reader.fail("duplicate key");
        seen.emplace_back(key);
        if (key == "original") {
            entry.original = reader.read_string();
            has_original = true;
        } else if (key == "stored") {
            entry.stored = reader.read_string();
            has_stored = true;
        } else if (key == "preview") {
            entry.preview = read_preview(reader);
        } else if (key == "size") {
            // A null size or link count is read the same as a missing one: not noted.
            if (!reader.take_null()) entry.size = reader.read_u64();
        } else if (key == "links") {
            if (!reader.take_null()) entry.links = reader.read_u64();
        } else if (key == "modified") {
            entry.modified = read_time(reader);
        } else if (key == "accessed") {
            entry.accessed = read_time(reader);
        } else {
            reader.skip_value();
        }
    }
    if (!has_original) reader.fail("missing key \"original\"");
    if (!has_stored) reader.fail("missing key \"stored\"");
    return entry;
}

std::string where(std::string_view text, std::size_t position) {
    position = std::min(position, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < position; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return "line " + std::to_string(line) + " column " + std::to_string(position - line_start + 1);
}

}  // namespace

std::string write_trash_manifest(const std::vector<ManifestEntry>& entries) {
    // An empty list is written as "[]", which the reader takes back as no entries.
    if (entries.empty()) return "[]";
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        out += i == 0 ? "\n  {\n    \"original\": " : ",\n  {\n    \"original\": ";
        util::json_append_string(out, e.original);
        out += ",\n    \"stored\": ";
        util::json_append_string(out, e.stored);
        out += ",\n    \"preview\": ";
        if (e.preview) {
            util::json_append_string(out, *e.preview);
        } else {
            out += "null";
        }
        // Size, links and times appear only when known, so an entry read from an older batch is
        // written back without them.
        if (e.size) out += ",\n    \"size\": " + std::to_string(*e.size);
        if (e.links) out += ",\n    \"links\": " + std::to_string(*e.links);
        if (e.modified) write_time(out, "modified", *e.modified);
        if (e.accessed) write_time(out, "accessed", *e.accessed);
        out += "\n  }";
    }
    out += "\n]";
    return out;
}

std::expected<std::vector<ManifestEntry>, std::string> read_trash_manifest(std::string_view bytes) {
    JsonReader reader(bytes);
    std::vector<ManifestEntry> entries;
    try {
        if (reader.peek() != JsonReader::Kind::Array) reader.fail("the manifest must be a list");
        reader.begin_array();
        while (reader.next_element()) entries.push_back(read_entry(reader));
        reader.finish();
    } catch (const util::JsonError& e) {
        return std::unexpected("invalid manifest: " + std::string(e.what()) + " (" +
                               where(bytes, reader.position()) + ")");
    }
    return entries;
}

// The index prefix keeps two photos of one name apart. With index 3, "IMG.jpg" and name_max 255
// the result is "3_IMG.jpg"; with index 12, "longphotoname.jpeg" and name_max 10 the prefix "12_"
// and extension ".jpeg" leave room 2, giving "12_lo.jpeg".
std::string stored_name(std::size_t index, std::string_view file_name, std::size_t name_max) {
    std::string out = std::to_string(index) + "_";
    if (out.size() + file_name.size() <= name_max) return out.append(file_name);
    // An extension is short; a long "extension" is part of the name and is cut with it.
    constexpr std::size_t kLongestExtension = 16;
    // A dot at position 0 marks a hidden file's name, not an extension.
    const auto dot = file_name.rfind('.');
    const auto extension =
        dot != std::string_view::npos && dot > 0 && file_name.size() - dot <= kLongestExtension
            ? file_name.substr(dot)
            : std::string_view();
    const auto stem = file_name.substr(0, file_name.size() - extension.size());
    const std::size_t room =
        name_max > out.size() + extension.size() ? name_max - out.size() - extension.size() : 0;
    std::size_t cut = std::min(room, stem.size());
    // Never inside a character: a continuation byte is never the first byte kept out.
    while (cut > 0 && cut < stem.size() && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    return out.append(stem.substr(0, cut)).append(extension);
}

std::optional<std::string> entry_problem(const ManifestEntry& entry) {
    const auto& s = entry.stored;
    // The stored name must be one plain entry of the batch folder: not empty, ".", "..", the
    // manifest itself, nor holding a slash or NUL; the two-byte string_view is needed because a
    // plain literal would end at the NUL.
    if (s.empty() || s == "." || s == ".." || s == kManifestName ||
        s.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        return "its stored name is not a file of the batch";
    // The original must be an absolute path with no NUL byte.
    if (!entry.original.starts_with('/') || entry.original.find('\0') != std::string::npos)
        return "its original path is not a full path";
    return std::nullopt;
}

}  // namespace pelvor::trash
