#include "portable/import_staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// How far beside its own name a photo looks for a free one.
constexpr unsigned kMostPlaces = 1000;

// What the page can say in the user's language of an original that could not be written.
// `naming`: the step gave the file its name from the project, as making a folder gives the
// folder's, which a disk may not allow: a FAT card refuses "?" or ":" with EINVAL, and through
// FUSE with EPERM. A missing right to write is EACCES there (the folder took our file under
// another name already).
std::string failure_kind(int error, bool making_folder, bool naming = false) {
    if (making_folder && (error == ENOTDIR || error == EEXIST || error == ELOOP)) return "folder_blocked";
    if ((naming || making_folder) && (error == EINVAL || error == EPERM)) return "name_refused";
    switch (error) {
        case EACCES:
        case EPERM:
            return "denied";
        case EROFS:
            return "read_only";
        case ENAMETOOLONG:
            return "name_too_long";
        case EIO:
            return "disk_error";
        default:
            return {};
    }
}

// The reasons that are no system error, each with the kind the page says it by.
const OriginalFailure kChangedWhileRead{"the file at its place changed while it was read", "changed"};
const OriginalFailure kChangedAfterMatch{
    "the file at its place held its bytes, then changed before it was taken", "changed"};
const OriginalFailure kStandsForAnother{"its file here already stands for another photo of this project",
                                        "taken"};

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

std::string beside_name(std::string_view relative, unsigned n) {
    if (n <= 1) return std::string(relative);
    const std::string_view name = last_segment(relative);
    const std::size_t dot = name.rfind('.');
    // A name that only starts with a dot (".hidden") has no extension.
    const std::size_t stem = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
    const std::size_t at = relative.size() - name.size() + stem;
    return std::string(relative.substr(0, at)) + " (" + std::to_string(n) + ")" +
           std::string(relative.substr(at));
}

std::string thumbnail_file_name(const format::Entry& e) {
    // Only a proper digest names the file: any other text could hold separators or "..".
    if (e.sha && is_lower_hex_digest(*e.sha)) return "imported-" + *e.sha + ".bin";
    return {};
}

std::string thumbnail_file_name(const util::Sha256Digest& bytes) {
    return "imported-thumb-" + util::to_hex(bytes) + ".bin";
}

std::vector<StagingSink::Target> StagingSink::targets(const format::Manifest& manifest,
                                                      std::span<const std::uint64_t> blob_sizes,
                                                      const std::optional<fs::path>& restore,
                                                      const std::optional<fs::path>& previews) {
    std::vector<Target> targets(blob_sizes.size());
    std::unordered_map<std::string_view, unsigned> named;  // originals by their relative path
    if (restore)
        for (const auto& e : manifest.entries)
            if (e.original && format::is_safe_relative_path(e.path)) ++named[e.path];
    std::unordered_set<std::string> claimed_thumbnails;
    for (const auto& e : manifest.entries) {
        if (!format::is_safe_relative_path(e.path)) continue;
        if (restore && e.original && *e.original < blob_sizes.size()) {
            Target t{Kind::Original, e.path, read_extra(e.extra).modified, {}, false};
            t.shared_name = named[e.path] > 1;
            // Its places up to the first free one; what holds a place is looked at as it is (a
            // link is not followed), and only a regular file of its size can hold the photo.
            for (unsigned n = 1; n <= kMostPlaces; ++n) {
                std::string place = beside_name(e.path, n);
                struct stat st {};
                if (::lstat((*restore / place).c_str(), &st) != 0) break;
                if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == blob_sizes[*e.original])
                    t.rivals.push_back(std::move(place));
            }
            targets[*e.original] = std::move(t);
        }
        if (previews && e.thumbnail) {
            auto name = thumbnail_file_name(e);
            // A thumbnail named by its bytes is read to learn its name.
            if (name.empty() ||
                (!metadata_readable(*previews / name) && claimed_thumbnails.insert(name).second))
                targets[*e.thumbnail] = {Kind::Thumbnail, std::move(name), std::nullopt, {}, false};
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
                                                              const std::error_code& error,
                                                              bool making_folder) {
    file_.reset();
    rivals_.clear();
    passed_.reset();
    if (error.value() == ENOSPC || error.value() == EDQUOT)
        return std::unexpected(std::string(kNoSpaceForOriginals) +
                               platform::path_text(restore_path_.value_or(std::filesystem::path())) + ": " +
                               util::system_error_text(error));
    failures_[index_] = {std::string(step) + ": " + util::system_error_text(error),
                         failure_kind(error.value(), making_folder)};
    return {};
}

std::expected<void, std::string> StagingSink::start_from(int rival) {
    auto staged = util::StagedFile::create(file_folder_);
    if (!staged) return original_failed("could not create a file in its folder", staged.error());
    file_.emplace(std::move(*staged));
    // The bytes before this point are those every rival had; they are read back from one, and
    // taken only when they are still the ones that passed.
    std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(offset_, 1u << 20));
    util::Sha256 copied;
    for (std::uint64_t done = 0; done < offset_;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), offset_ - done));
        std::size_t got = 0;
        if (!read_exactly(rival, done, std::span(buffer).first(want), got) || got != want) break;
        const auto piece = std::span<const std::uint8_t>(buffer).first(got);
        copied.update(piece);
        if (auto written = file_->write(piece); !written)
            return original_failed("could not write it", written.error());
        done += got;
    }
    if (copied.finish() != passed_->peek()) {
        file_.reset();
        rivals_.clear();
        passed_.reset();
        failures_[index_] = kChangedWhileRead;
        return {};
    }
    passed_.reset();
    return {};
}

std::expected<void, std::string> StagingSink::compare(std::span<const std::uint8_t> bytes) {
    const auto dropped = rivals_.compare(bytes);
    if (file_ || !dropped || !passed_) return {};
    // No file holds these bytes: the original is written after all, beginning with what it
    // shared with the last of them.
    return start_from(dropped->get());
}

std::expected<void, std::string> StagingSink::begin_blob(std::uint32_t index, std::uint64_t size) {
    file_.reset();
    hashing_.reset();
    rivals_.clear();
    passed_.reset();
    offset_ = 0;
    index_ = index;
    const Target& t = targets_[index];
    if (t.kind == Kind::Skip) return {};
    int folder = previews_;
    if (t.kind == Kind::Original) {
        auto opened = original_folder(t.name);
        if (!opened) return original_failed("could not create its folder", opened.error(), true);
        folder = *opened;
        file_folder_ = folder;
        rivals_.begin(folder, t.rivals, size);
        // While a file may hold the very bytes, nothing is written unless it turns out not to.
        if (rivals_.alike() && !t.shared_name) {
            passed_.emplace();
            return {};
        }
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
    if (rivals_.alike()) {
        if (auto compared = compare(bytes); !compared) return compared;
    }
    offset_ += bytes.size();
    if (passed_) passed_->update(bytes);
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
    // The rivals alike to the last byte, and unchanged since they were opened, hold the original.
    if (auto copies = rivals_.end(); !copies.empty()) copies_[index_] = std::move(copies);
    if (t.kind == Kind::Original && !file_ && !copies_.contains(index_) && !failures_.contains(index_))
        failures_[index_] = kChangedWhileRead;
    passed_.reset();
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
        if (held == originals_.end()) {
            // Nothing was written because a file here held its bytes: that file has changed
            // since, or another photo of the project took it first.
            if (!failures_.contains(index))
                failures_[index] = held_copies(index).empty() && copies_.contains(index) ? kChangedAfterMatch
                                                                                         : kStandsForAnother;
            return std::nullopt;
        }
        // Its own name, else the first place beside it that nothing holds at this very moment.
        // On failure the temporary file goes with its writer, which still holds it.
        std::error_code error = std::make_error_code(std::errc::file_exists);
        for (unsigned n = 1; n <= kMostPlaces && error.value() == EEXIST; ++n) {
            std::string name = beside_name(t.name, n);
            const auto placed =
                held->second.install(last_segment(name), util::AtTarget::Keep, util::FolderFlush::BestEffort);
            if (placed) {
                originals_.erase(held);
                // What holds its own name came with this very import: another photo of the
                // project had the same name.
                if (n > 1 && installed_.contains(t.name)) twins_.insert(index);
                installed_.insert(name);
                return name;
            }
            error = placed.error();
        }
        originals_.erase(held);
        failures_[index] = {"could not put it in place: " + util::system_error_text(error),
                            failure_kind(error.value(), false, true)};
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

std::vector<HeldCopy> StagingSink::held_copies(std::uint32_t index) const {
    const auto found = copies_.find(index);
    if (found == copies_.end()) return {};
    const auto folder = folders_.find(std::string(folder_of(targets_[index].name)));
    if (folder == folders_.end()) return {};
    return still_held(folder->second.get(), found->second);
}

std::optional<OriginalFailure> StagingSink::failure(std::uint32_t index) const {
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
