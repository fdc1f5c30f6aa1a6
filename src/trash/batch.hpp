// One batch folder of the trash: its manifest, where each of its photos is now, and putting
// photos back. The manifest is written before the first photo moves, so it is the journal of a
// trashing: what a crash leaves is read from where the files are.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "photo/record.hpp"
#include "trash/batch_manifest.hpp"
#include "util/file_result.hpp"
#include "util/unique_fd.hpp"

namespace pelvor::trash {

// Where the photo of a manifest entry is now.
enum class EntryPlace {
    Trash,  // in the batch folder only
    Home,   // at its original path only: never moved, or already put back
    Both,   // under both names: a move that a crash cut off between copying and deleting
    Lost,   // under neither name (deleted by hand)
};
EntryPlace entry_place(const std::filesystem::path& folder, const ManifestEntry& entry);

// The batch folder held open and locked against another process of the program working on the
// same batch (a second window, say); released with the object.
class BatchLock {
public:
    // Fails with EWOULDBLOCK when another process holds the batch.
    static util::FileResult<BatchLock> take(const std::filesystem::path& folder);
    int fd() const { return fd_.get(); }

private:
    explicit BatchLock(util::UniqueFd fd) : fd_(std::move(fd)) {}
    util::UniqueFd fd_;
};

// A batch's manifest, read whole; the system's message or the reader's text on failure.
std::expected<std::vector<ManifestEntry>, std::string> read_batch_manifest(
    const std::filesystem::path& folder);

// Writes the manifest through a temporary file and flushes the folder after, so the batch never
// holds a torn one and no photo moves before the list that names it is on the disk.
std::expected<void, std::string> write_batch_manifest(const std::filesystem::path& folder,
                                                      const std::vector<ManifestEntry>& entries);

struct PutBack {
    std::vector<ManifestEntry> left;    // still in the batch folder, in manifest order
    std::vector<std::string> returned;  // original paths that now hold their photo
    std::size_t moved = 0;              // of those, how many this call brought back
    std::vector<std::string> problems;  // one readable text per entry that stayed
};

// Brings every entry's photo back to its original path by where it is now: a photo already at
// home is passed over, one under both names loses its batch copy when the two are the same
// bytes, and one in the trash is moved back, creating missing parent folders and never over a
// file that stands there now. An entry that stays is reported with its path; with
// `stop_at_failure`, a failed move leaves the entries after it untried and is reported by the
// system's message alone. The manifest is rewritten now and then as photos leave, so that a
// crash leaves a list close to the truth.
PutBack put_back(const std::filesystem::path& folder, std::span<const ManifestEntry> entries,
                 bool stop_at_failure);

// After a put-back: with nothing left the manifest and then the folder go (a folder that still
// holds anything else stays); otherwise the manifest is rewritten for what is left.
std::expected<void, std::string> settle_batch(const std::filesystem::path& folder,
                                              const std::vector<ManifestEntry>& left);

// Takes out of `records`, keeping both parts in order, every record whose path is in `paths`.
std::vector<photo::Record> take_records(std::vector<photo::Record>& records,
                                        const std::unordered_set<std::string_view>& paths);

}  // namespace pelvor::trash
