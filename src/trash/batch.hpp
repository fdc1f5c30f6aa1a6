// One batch folder of the trash: its manifest, where each of its photos is now, and putting
// photos back. The manifest is written before the first photo moves, so it is the journal of a
// trashing: what a crash leaves is read from where the files are.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "photo/record.hpp"
#include "trash/batch_manifest.hpp"
#include "util/file_identity.hpp"
#include "util/file_result.hpp"
#include "util/mount_table.hpp"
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
// The same for the batch folder held open as `folder`.
EntryPlace entry_place(int folder, const ManifestEntry& entry);
// The same without a look at a photo's place on a network file system (`mounts`), which a share
// that stopped answering would hold for good: there, a photo the batch does not hold counts as at
// home, and one it holds as in the trash only.
EntryPlace entry_place(int folder, const ManifestEntry& entry, const util::MountTable& mounts);

// The batch folder held open and locked against another process of the program working on the
// same batch (a second window, say); released with the object. It is opened as a folder under
// the trash folder, never through a link: whatever stands at a batch's name that is not a
// folder of the trash itself (a link to another folder) is no batch. What is read, moved and
// removed in it afterwards goes through the descriptors held here, never through its path.
class BatchLock {
public:
    // Whether a take waits while another thread of this process holds the batch (the tidying of
    // the trash at start works beside the commands, and briefly); the tidying itself never waits.
    enum class InProcess { Wait, Skip };

    // `folder`: a batch folder directly inside the trash folder. Fails with EWOULDBLOCK when
    // another process holds the batch (or, with `Skip`, this one), with ENOENT when the folder
    // went while the take waited, and with ELOOP or ENOTDIR when its name is not a folder.
    static util::FileResult<BatchLock> take(const std::filesystem::path& folder,
                                            InProcess in_process = InProcess::Wait);
    BatchLock(BatchLock&& other) noexcept;
    BatchLock& operator=(BatchLock&&) = delete;
    ~BatchLock();

    int fd() const { return fd_.get(); }
    // The trash folder the batch was opened in.
    int trash_fd() const { return trash_.get(); }
    // The batch folder's name in the trash folder.
    const std::string& name() const { return name_; }
    // Its path, for messages only.
    const std::filesystem::path& path() const { return path_; }

private:
    BatchLock(util::UniqueFd trash, util::UniqueFd fd, std::filesystem::path path, dev_t device, ino_t inode)
        : trash_(std::move(trash)),
          fd_(std::move(fd)),
          path_(std::move(path)),
          name_(path_.filename()),
          device_(device),
          inode_(inode),
          held_(true) {}
    util::UniqueFd trash_;
    util::UniqueFd fd_;
    std::filesystem::path path_;
    std::string name_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool held_ = false;  // marked held in this process, until released
};

// A batch's manifest, read whole; the system's message or the reader's text on failure.
std::expected<std::vector<ManifestEntry>, std::string> read_batch_manifest(const BatchLock& batch);

// Writes the manifest through a temporary file and flushes the folder after, so the batch never
// holds a torn one and no photo moves before the list that names it is on the disk.
std::expected<void, std::string> write_batch_manifest(const BatchLock& batch,
                                                      const std::vector<ManifestEntry>& entries);

// Why a photo stayed in the trash when it was to go back.
enum class StayReason {
    Occupied,     // another file now stands at its path
    NotAsStored,  // what the batch holds under its name is not the file it stored (a link, a
                  // folder, a pipe, another file), or the manifest names no file of the batch
    Lost,         // the batch no longer holds it
    NoSpace,      // no room for it where it goes back
    NoFolder,     // its folder is gone and cannot be made again (a file in its way, a card pulled)
    Failed,       // any other error of the system
};

// The word the page knows each reason by.
std::string_view stay_word(StayReason reason);

struct Stayed {
    std::string original;
    StayReason reason;
    std::string detail;  // the system's message, when the system gave one
};

struct PutBack {
    std::vector<ManifestEntry> left;    // still in the batch folder, in manifest order
    std::vector<std::string> returned;  // original paths that now hold their photo
    std::size_t moved = 0;              // of those, how many this call brought back
    std::vector<Stayed> stayed;         // one per entry that stayed, in manifest order
    // The photos this call gave back, as it left them at their places: the program's own last
    // look at each.
    std::vector<std::pair<std::string, util::SeenFile>> seen;
};

// Brings every entry's photo back to its original path by where it is now: a photo already at
// home is passed over, one under both names loses its batch copy when the two are the same
// bytes, and one in the trash is moved back, creating missing parent folders and never over a
// file that stands there now. Either way the photo at its place gets the times the manifest kept
// of it (or, from an older batch, the batch copy's) before the batch copy goes. Only what the batch stored
// leaves it: a regular file of the noted size and no more names than it had, checked again once it has its
// place. A photo that cannot return stays, with why, and the others go on. The manifest is rewritten now and
// then as photos leave, so that a crash leaves a list close to the truth.
PutBack put_back(const BatchLock& batch, std::span<const ManifestEntry> entries);

// After a put-back: with nothing left the manifest and then the folder go (a folder that still
// holds anything else stays); otherwise the manifest is rewritten for what is left.
std::expected<void, std::string> settle_batch(const BatchLock& batch, const std::vector<ManifestEntry>& left);

}  // namespace pelvor::trash
