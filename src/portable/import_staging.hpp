// Where the blobs of an import's second pass go: each one that is to be written lands in a
// temporary file beside its target; the rest pass by. They are put in place, never over an
// existing file, only once the whole pass has vouched for every byte. An original is held open,
// and so locked, until it has its name: no sweep of another process takes it for one that a
// killed import left. Each original that cannot be written is noted with the reason; a full disk
// ends the pass, and with it the import, with nothing written.
//
// A name in the restore folder that something already holds is never written over. The files of
// an original's size at its name (and at the names beside it that an earlier import chose) are
// compared with its bytes as they pass (target_comparison.hpp): one that holds them all is the
// photo, and nothing is written for it. Anything else at its name (another picture, any other
// file, a folder, another photo of the project of the same name) stays as it is, and the original
// takes the first free name beside it, "IMG_0005 (2).jpg".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "format/container.hpp"
#include "portable/target_comparison.hpp"
#include "util/sha256.hpp"
#include "util/staged_file.hpp"
#include "util/unique_fd.hpp"
#include "util/written_folders.hpp"

namespace pelvor::portable {

// The name of an imported thumbnail file: "imported-<sha>.bin" for an entry whose sha is 64
// lower-case hexadecimal digits, otherwise from the digest of the thumbnail's own bytes,
// "imported-thumb-<digest>.bin", so that equal names always hold equal pictures. Never a path.
std::string thumbnail_file_name(const format::Entry& entry);
std::string thumbnail_file_name(const util::Sha256Digest& bytes);

// The start of the error that ends an import whose originals do not fit on the disk; the page
// knows the failure by it.
inline constexpr std::string_view kNoSpaceForOriginals = "not enough space to write the photos into ";

// The name of the `n`th place of a photo at `relative`: its own for 1, else the same name in the
// same folder with " (n)" before its extension ("camera/IMG_0005 (2).jpg"), which it keeps so
// that the file stays a photo.
std::string beside_name(std::string_view relative, unsigned n);

// Why an original was not written: the words of the step that failed with the system's error,
// and what the page may say of it in the user's language, when it is one of the known kinds
// (empty otherwise).
struct OriginalFailure {
    std::string reason;
    std::string kind;
};

class StagingSink final : public format::BlobSink {
public:
    enum class Kind : std::uint8_t { Skip, Original, Thumbnail };
    struct Target {
        Kind kind = Kind::Skip;
        // Below the restore folder, or the thumbnail's file name; empty for a thumbnail that is
        // named by its bytes.
        std::string name;
        std::optional<std::int64_t> modified;  // an original's file time, which its restored file takes
        // An original's places (beside_name) that files of its size hold, to be compared with it.
        std::vector<std::string> rivals;
        // Its bytes are written even when a rival holds them: another entry has its name, and
        // one file is one photo only.
        bool shared_name = false;
    };

    // Which blobs of the project are written, and where: every original the restore folder
    // takes, and the first entry to name a thumbnail that is not there yet.
    static std::vector<Target> targets(const format::Manifest& manifest,
                                       std::span<const std::uint64_t> blob_sizes,
                                       const std::optional<std::filesystem::path>& restore,
                                       const std::optional<std::filesystem::path>& previews);

    // `restore` and `previews` are open folders (or -1); their paths serve only to note them
    // before anything is written there, so that the next start can clear what a killed import
    // leaves.
    StagingSink(std::vector<Target> targets, int restore, int previews,
                std::optional<std::filesystem::path> restore_path,
                const std::optional<std::filesystem::path>& previews_path);
    ~StagingSink() override;
    StagingSink(const StagingSink&) = delete;
    StagingSink& operator=(const StagingSink&) = delete;

    bool any() const;

    std::expected<void, std::string> begin_blob(std::uint32_t index, std::uint64_t size) override;
    std::expected<void, std::string> blob_bytes(std::span<const std::uint8_t> bytes) override;
    std::expected<void, std::string> end_blob() override;

    // Puts blob `index` in place under its name without replacing anything, and answers that name;
    // none when it could not be written. An original whose name is taken goes to the first free
    // place beside it. A thumbnail named by its bytes whose name is taken already holds the same
    // picture: the file there serves.
    std::optional<std::string> install(std::uint32_t index);

    // The files that hold exactly the bytes of original `index` and are still as they were when
    // they were compared, its own name first.
    std::vector<HeldCopy> held_copies(std::uint32_t index) const;

    // Whether original `index` went beside its own name because another photo of this project,
    // of the same name, had just been put there (rather than something that stood there before).
    bool beside_another_of_the_project(std::uint32_t index) const { return twins_.contains(index); }

    // Why the original of blob `index` was not written or put in place; none when it was, or
    // when it was not to be written.
    std::optional<OriginalFailure> failure(std::uint32_t index) const;

private:
    void discard_all();
    static bool place(int folder, const std::string& temp, std::string_view name);
    // The open folder below the restore folder that holds `name`, made when missing.
    util::FileResult<int> original_folder(std::string_view name);
    // Notes why the current original is not written; a full disk is the error that ends the pass.
    std::expected<void, std::string> original_failed(std::string_view step, const std::error_code& error,
                                                     bool making_folder = false);
    // Compares the next bytes with every rival still alike, and starts writing the original once
    // none is.
    std::expected<void, std::string> compare(std::span<const std::uint8_t> bytes);
    // Writes the bytes the current original shares with `rival`, read back from it, into a new
    // staged file.
    std::expected<void, std::string> start_from(int rival);

    std::vector<Target> targets_;
    std::vector<std::string> temps_;                          // finished temporary files by blob
    std::vector<std::optional<util::Sha256Digest>> digests_;  // of the thumbnails named by their bytes
    int restore_;
    int previews_;
    std::uint32_t index_ = 0;
    // The folders below the restore folder that originals are written into, by their relative
    // path; declared before the staged files, which go first.
    std::unordered_map<std::string, util::UniqueFd> folders_;
    std::optional<util::StagedFile> file_;
    TargetComparison rivals_;             // what stands at the current original's places
    std::uint64_t offset_ = 0;            // bytes of the current blob so far
    std::optional<util::Sha256> passed_;  // of those bytes, while no staged file holds them
    // The rivals alike to the end, by blob, with their metadata as they were compared.
    std::unordered_map<std::uint32_t, std::vector<ComparedFile>> copies_;
    int file_folder_ = -1;  // the open folder of the current original
    std::unordered_map<std::uint32_t, util::StagedFile> originals_;  // finished, by blob
    std::unordered_map<std::uint32_t, OriginalFailure> failures_;    // originals not written, by blob
    std::unordered_set<std::string> installed_;  // the names originals were put in place under
    std::unordered_set<std::uint32_t> twins_;    // originals whose own name another one had taken
    std::optional<util::Sha256> hashing_;
    std::unordered_set<std::string> swept_;  // restore folders cleared of stale temporaries
    std::optional<std::filesystem::path> restore_path_;
    std::vector<util::WrittenFolder> noted_;  // listed until every staged file is settled
};

}  // namespace pelvor::portable
