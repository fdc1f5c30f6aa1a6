// A batch's "manifest.json": which file of the batch folder came from which path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelvor::trash {

inline constexpr const char* kManifestName = "manifest.json";
// The largest manifest that is read. An entry takes about 300 bytes (the original path, the
// stored name and a preview path, in the written layout), so a batch of a whole library of
// 100,000 photos gives some 30 MB; a file of more than ten times that is damaged, and is
// reported so without being read.
inline constexpr std::uint64_t kManifestMaxBytes = std::uint64_t{512} << 20;

// A file time to the nanosecond, as a manifest keeps it.
struct EntryTime {
    std::int64_t seconds = 0;
    std::int64_t nanos = 0;  // 0 to 999,999,999
    bool operator==(const EntryTime&) const = default;
};

struct ManifestEntry {
    std::string original;                // the path the file had, exactly as it was given
    std::string stored;                  // its name inside the batch folder
    std::optional<std::string> preview;  // an image to show for it, when not the file itself
    // The file as the batch took it in: its size and how many names it had. Only a regular file
    // of that size, with no more names than that, is what the batch stored (older batches did not
    // note them).
    std::optional<std::uint64_t> size = std::nullopt;
    std::optional<std::uint64_t> links = std::nullopt;
    // The photo's own times as it was looked at before it moved: what it gets back at its place,
    // whatever the trash's file system kept of them or a killed put-back left.
    std::optional<EntryTime> modified = std::nullopt;
    std::optional<EntryTime> accessed = std::nullopt;
    bool operator==(const ManifestEntry&) const = default;
};

// The name a batch gives its `index`-th photo: the number, an underscore and the photo's file
// name, which tells the files of one batch apart. A name that would then pass `name_max` bytes is
// cut short, keeping its extension and whole UTF-8 characters: the manifest keeps the original
// path, and with it the name the photo gets back.
std::string stored_name(std::size_t index, std::string_view file_name, std::size_t name_max);

// The fixed layout: two-space indentation, the three keys "original", "stored" and "preview"
// always written, then "size", "links", "modified" and "accessed" when known (each time as
// [seconds, nanoseconds]); no line break at the end.
std::string write_trash_manifest(const std::vector<ManifestEntry>& entries);

// Entries in file order, or a text naming the fault with its line and column.
std::expected<std::vector<ManifestEntry>, std::string> read_trash_manifest(std::string_view bytes);

// Why an entry must not be acted on, if it must not: its stored name has to be a plain name
// inside the batch and its original an absolute path, so that a damaged or planted manifest
// cannot move files from or to anywhere else.
std::optional<std::string> entry_problem(const ManifestEntry& entry);

}  // namespace pelvor::trash
