#include "portable/import_staging.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/path_text.hpp"
#include "portable/entry_values.hpp"
#include "util/folder_fd.hpp"
#include "util/system_error.hpp"
#include "util/temporaries.hpp"
#include "util/written_folders.hpp"

namespace pelvor::portable {

namespace fs = std::filesystem;

namespace {

bool metadata_readable(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

bool is_lower_hex_digest(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string_view folder_of(std::string_view relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

std::string_view last_segment(std::string_view relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

// Gives a restored original the age its file had, so that it ranks among its copies as it did.
// An age beyond the file system's range (which it would clamp to its first or last second), or
// one before 1970, which no scan records, is not given: the file keeps the time it was written.
// A file system that keeps whole seconds only in steps of two (FAT) still holds the age.
void give_file_age(int file, std::int64_t modified) {
    constexpr std::int64_t kCoarsest = 2;
    if (modified < 0) return;
    const timespec times[2] = {{0, UTIME_OMIT}, {modified, 0}};
    if (::futimens(file, times) != 0) return;
    struct stat st {};
    if (::fstat(file, &st) == 0 && st.st_mtim.tv_sec >= 0 && modified - st.st_mtim.tv_sec <= kCoarsest &&
        st.st_mtim.tv_sec - modified <= kCoarsest)
        return;
    const timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    (void)::futimens(file, now);
}

}  // namespace

std::string thumbnail_file_name(const format::Entry& e) {
    // Only a proper digest names the file: any other text could hold separators or "..".
    if (e.sha && is_lower_hex_digest(*e.sha)) return "imported-" + *e.sha + ".bin";
    return {};
}

std::string thumbnail_file_name(const util::Sha256Digest& bytes) {
    return "imported-thumb-" + util::to_hex(bytes) + ".bin";
}

std::vector<StagingSink::Target> StagingSink::targets(const format::Manifest& manifest,
                                                      std::uint32_t blob_count,
                                                      const std::optional<fs::path>& restore,
                                                      const std::optional<fs::path>& previews) {
    std::vector<Target> targets(blob_count);
    std::unordered_set<std::string> claimed_originals;
    std::unordered_set<std::string> claimed_thumbnails;
    for (const auto& e : manifest.entries) {
        if (!format::is_safe_relative_path(e.path)) continue;
        if (restore && e.original && claimed_originals.insert(e.path).second &&
            !metadata_readable(*restore / e.path))
            targets[*e.original] = {Kind::Original, e.path, read_extra(e.extra).modified};
        if (previews && e.thumbnail) {
            auto name = thumbnail_file_name(e);
            // A thumbnail named by its bytes is read to learn its name.
            if (name.empty() ||
                (!metadata_readable(*previews / name) && claimed_thumbnails.insert(name).second))
                targets[*e.thumbnail] = {Kind::Thumbnail, std::move(name), std::nullopt};
        }
    }
    return targets;
}

StagingSink::StagingSink(std::vector<Target> targets, int restore, int previews,
                         std::optional<fs::path> restore_path, const std::optional<fs::path>& previews_path)
    : targets_(std::move(targets)),
      temps_(targets_.size()),
      digests_(targets_.size()),
      restore_(restore),
      previews_(previews),
      restore_path_(std::move(restore_path)) {
    bool thumbnails = false;
    std::size_t originals = 0;
    for (const auto& t : targets_) {
        thumbnails = thumbnails || t.kind == Kind::Thumbnail;
        if (t.kind == Kind::Original) ++originals;
    }
    if (previews_path && thumbnails) noted_.push_back(util::remember_written_folder(*previews_path));
    // Each original and its folder stay open until the original is in place.
    if (originals > 0) util::make_room_for_open_files(2 * originals);
}

StagingSink::~StagingSink() {
    file_.reset();
    originals_.clear();
    discard_all();
}

bool StagingSink::any() const {
    for (const auto& t : targets_)
        if (t.kind != Kind::Skip) return true;
    return false;
}

util::FileResult<int> StagingSink::original_folder(std::string_view name) {
    const std::string relative(folder_of(name));
    if (const auto open = folders_.find(relative); open != folders_.end()) return open->second.get();
    auto opened = util::open_folder_below(restore_, relative, true);
    if (!opened) return std::unexpected(opened.error());
    const int folder = folders_.emplace(relative, std::move(*opened)).first->second.get();
    // What an import killed midway left here goes before this one writes.
    if (swept_.insert(relative).second) {
        util::remove_stale_temporaries(folder);
        if (restore_path_) noted_.push_back(util::remember_written_folder(*restore_path_ / relative));
    }
    return folder;
}

std::expected<void, std::string> StagingSink::original_failed(std::string_view step,
                                                              const std::error_code& error) {
    file_.reset();
    if (error.value() == ENOSPC || error.value() == EDQUOT)
        return std::unexpected(std::string(kNoSpaceForOriginals) +
                               platform::path_text(restore_path_.value_or(std::filesystem::path())) + ": " +
                               util::system_error_text(error));
    failures_[index_] = std::string(step) + ": " + util::system_error_text(error);
    return {};
}

std::expected<void, std::string> StagingSink::begin_blob(std::uint32_t index, std::uint64_t) {
    file_.reset();
    hashing_.reset();
    index_ = index;
    const Target& t = targets_[index];
    if (t.kind == Kind::Skip) return {};
    int folder = previews_;
    if (t.kind == Kind::Original) {
        auto opened = original_folder(t.name);
        if (!opened) return original_failed("could not create its folder", opened.error());
        folder = *opened;
    }
    if (t.kind == Kind::Thumbnail && t.name.empty()) hashing_.emplace();
    auto staged = util::StagedFile::create(folder);
    if (staged)
        file_.emplace(std::move(*staged));
    else if (t.kind == Kind::Original)
        return original_failed("could not create a file in its folder", staged.error());
    return {};
}

std::expected<void, std::string> StagingSink::blob_bytes(std::span<const std::uint8_t> bytes) {
    if (!file_) return {};
    if (auto written = file_->write(bytes); !written) {
        file_.reset();
        if (targets_[index_].kind == Kind::Original)
            return original_failed("could not write it", written.error());
        return {};
    }
    if (hashing_) hashing_->update(bytes);
    return {};
}

std::expected<void, std::string> StagingSink::end_blob() {
    const Target& t = targets_[index_];
    if (file_ && t.kind == Kind::Original && t.modified) give_file_age(file_->fd(), *t.modified);
    if (file_) {
        if (auto flushed = file_->finish(); !flushed) {
            if (t.kind == Kind::Original) return original_failed("could not write it", flushed.error());
        } else if (t.kind == Kind::Original) {
            originals_.emplace(index_, std::move(*file_));
        } else {
            temps_[index_] = file_->keep();
            if (hashing_) digests_[index_] = hashing_->finish();
        }
    }
    file_.reset();
    hashing_.reset();
    return {};
}

std::optional<std::string> StagingSink::install(std::uint32_t index) {
    const Target& t = targets_[index];
    if (t.kind == Kind::Original) {
        const auto held = originals_.find(index);
        if (held == originals_.end()) return std::nullopt;
        // On failure the temporary file goes with its writer, which still holds it.
        const auto placed =
            held->second.install(last_segment(t.name), util::AtTarget::Keep, util::FolderFlush::BestEffort);
        originals_.erase(held);
        if (placed) return t.name;
        failures_[index] = "could not put it in place: " + util::system_error_text(placed.error());
        return std::nullopt;
    }
    std::string temp = std::exchange(temps_[index], std::string());
    if (temp.empty()) return std::nullopt;
    if (!t.name.empty()) return place(previews_, temp, t.name) ? std::optional(t.name) : std::nullopt;
    // A file of that name holds these very bytes: it serves as well.
    const std::string name = thumbnail_file_name(*digests_[index]);
    struct stat st {};
    if (place(previews_, temp, name) || ::fstatat(previews_, name.c_str(), &st, 0) == 0) return name;
    return std::nullopt;
}

std::optional<std::string> StagingSink::failure(std::uint32_t index) const {
    const auto it = failures_.find(index);
    if (it == failures_.end()) return std::nullopt;
    return it->second;
}

void StagingSink::discard_all() {
    for (auto& temp : temps_) {
        if (!temp.empty()) util::remove_temporary(previews_, temp);
        temp.clear();
    }
}

// A finished temporary file takes its name, never over a file that stands there now.
bool StagingSink::place(int folder, const std::string& temp, std::string_view name) {
    if (util::install_temporary(folder, temp, name, util::AtTarget::Keep, util::FolderFlush::BestEffort))
        return true;
    util::remove_temporary(folder, temp);
    return false;
}

}  // namespace pelvor::portable
