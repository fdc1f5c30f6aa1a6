// Where the blobs of an import's second pass go: each one that is to be written lands in a
// temporary file beside its target; the rest pass by. They are put in place, never over an
// existing file, only once the whole pass has vouched for every byte. An original is held open,
// and so locked, until it has its name: no sweep of another process takes it for one that a
// killed import left. Each original that cannot be written is noted with the reason; a full disk
// ends the pass, and with it the import, with nothing written.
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

class StagingSink final : public format::BlobSink {
public:
    enum class Kind : std::uint8_t { Skip, Original, Thumbnail };
    struct Target {
        Kind kind = Kind::Skip;
        // Below the restore folder, or the thumbnail's file name; empty for a thumbnail that is
        // named by its bytes.
        std::string name;
        std::optional<std::int64_t> modified;  // an original's file time, which its restored file takes
    };

    // Which blobs of the project are written, and where: the first entry to name a target that
    // is not there yet gets it.
    static std::vector<Target> targets(const format::Manifest& manifest, std::uint32_t blob_count,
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
    // none when it could not be written. A thumbnail named by its bytes whose name is taken already
    // holds the same picture: the file there serves.
    std::optional<std::string> install(std::uint32_t index);

    // Why the original of blob `index` was not written or put in place; none when it was, or
    // when it was not to be written.
    std::optional<std::string> failure(std::uint32_t index) const;

private:
    void discard_all();
    static bool place(int folder, const std::string& temp, std::string_view name);
    // The open folder below the restore folder that holds `name`, made when missing.
    util::FileResult<int> original_folder(std::string_view name);
    // Notes why the current original is not written; a full disk is the error that ends the pass.
    std::expected<void, std::string> original_failed(std::string_view step, const std::error_code& error);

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
    std::unordered_map<std::uint32_t, util::StagedFile> originals_;  // finished, by blob
    std::unordered_map<std::uint32_t, std::string> failures_;        // originals not written, by blob
    std::optional<util::Sha256> hashing_;
    std::unordered_set<std::string> swept_;  // restore folders cleared of stale temporaries
    std::optional<std::filesystem::path> restore_path_;
    std::vector<util::WrittenFolder> noted_;  // listed until every staged file is settled
};

}  // namespace pelvor::portable
