// Where the trash lies and how its batch folders are named, read and put back.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "photo/record.hpp"
#include "platform/folders.hpp"
#include "trash/manifest.hpp"

namespace pelvor::trash {

// The application data folder joined with "trash"; creates nothing.
std::expected<std::filesystem::path, std::string> trash_dir(const platform::Folders& folders);

// A batch id names one folder directly inside the trash folder and nothing else.
bool is_valid_batch_id(std::string_view id);

// The batch time a folder name stands for: an optional sign and decimal digits within 64 bits,
// else 0.
std::int64_t batch_when(std::string_view id);

// A batch's manifest, read whole; the system's message or the reader's text on failure.
std::expected<std::vector<ManifestEntry>, std::string> read_batch_manifest(
    const std::filesystem::path& folder);

// Writes the manifest through a temporary file, so a batch never holds a torn one.
std::expected<void, std::string> write_batch_manifest(const std::filesystem::path& folder,
                                                      const std::vector<ManifestEntry>& entries);

struct PutBack {
    std::vector<ManifestEntry> left;     // still in the batch folder, in manifest order
    std::vector<std::string> returned;   // original paths now back in place
    std::vector<std::string> problems;   // one readable text per entry that stayed
};

// Moves entries from the batch folder back to their original paths, creating missing parent
// folders, and never over a file that stands there now. A refused entry or one whose path is
// taken stays; any other failure stays too and names the path, or, with `stop_at_failure`,
// leaves the entries after it untried and is told by the system's message alone.
PutBack put_back(const std::filesystem::path& folder, std::span<const ManifestEntry> entries,
                 bool stop_at_failure);

// After a put-back: with nothing left the manifest and the then empty folder go (a folder that
// still holds anything stays); otherwise the manifest is rewritten for what is left.
std::expected<void, std::string> settle_batch(const std::filesystem::path& folder,
                                              const std::vector<ManifestEntry>& left);

// Takes out of `records`, keeping both parts in order, every record whose path is in `paths`.
std::vector<photo::Record> take_records(std::vector<photo::Record>& records,
                                        const std::unordered_set<std::string_view>& paths);

}  // namespace pelvor::trash
