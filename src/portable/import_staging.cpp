#include "portable/import_staging.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <utility>

#include "portable/entry_values.hpp"
#include "util/folder_fd.hpp"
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
    for (const auto& t : targets_) thumbnails = thumbnails || t.kind == Kind::Thumbnail;
    if (previews_path && thumbnails) noted_.push_back(util::remember_written_folder(*previews_path));
}

StagingSink::~StagingSink() {
    file_.reset();
    discard_all();
}

bool StagingSink::any() const {
    for (const auto& t : targets_)
        if (t.kind != Kind::Skip) return true;
    return false;
}

std::expected<void, std::string> StagingSink::begin_blob(std::uint32_t index, std::uint64_t) {
    file_.reset();
    folder_.reset();
    hashing_.reset();
    index_ = index;
    const Target& t = targets_[index];
    if (t.kind == Kind::Skip) return {};
    int folder = previews_;
    if (t.kind == Kind::Original) {
        auto opened = util::open_folder_below(restore_, folder_of(t.name), true);
        if (!opened) return {};
        folder_ = std::move(*opened);
        folder = folder_.get();
        // What an import killed midway left here goes before this one writes.
        if (swept_.insert(std::string(folder_of(t.name))).second) {
            util::remove_stale_temporaries(folder);
            if (restore_path_)
                noted_.push_back(util::remember_written_folder(*restore_path_ / folder_of(t.name)));
        }
    }
    if (t.kind == Kind::Thumbnail && t.name.empty()) hashing_.emplace();
    if (auto staged = util::StagedFile::create(folder)) file_.emplace(std::move(*staged));
    return {};
}

std::expected<void, std::string> StagingSink::blob_bytes(std::span<const std::uint8_t> bytes) {
    if (file_ && !file_->write(bytes)) file_.reset();
    if (file_ && hashing_) hashing_->update(bytes);
    return {};
}

std::expected<void, std::string> StagingSink::end_blob() {
    const Target& t = targets_[index_];
    // A restored original keeps the age its file had, so that it ranks among its copies as it did.
    if (file_ && t.kind == Kind::Original && t.modified) {
        const timespec times[2] = {{0, UTIME_OMIT}, {*t.modified, 0}};
        (void)::futimens(file_->fd(), times);
    }
    if (file_ && file_->finish()) {
        temps_[index_] = file_->keep();
        if (hashing_) digests_[index_] = hashing_->finish();
    }
    file_.reset();
    folder_.reset();
    hashing_.reset();
    return {};
}

std::optional<std::string> StagingSink::install(std::uint32_t index) {
    std::string temp = std::exchange(temps_[index], std::string());
    if (temp.empty()) return std::nullopt;
    const Target& t = targets_[index];
    if (t.kind == Kind::Thumbnail) {
        if (!t.name.empty()) return place(previews_, temp, t.name) ? std::optional(t.name) : std::nullopt;
        // A file of that name holds these very bytes: it serves as well.
        const std::string name = thumbnail_file_name(*digests_[index]);
        struct stat st {};
        if (place(previews_, temp, name) || ::fstatat(previews_, name.c_str(), &st, 0) == 0) return name;
        return std::nullopt;
    }
    auto folder = util::open_folder_below(restore_, folder_of(t.name), false);
    if (!folder) {
        temps_[index] = std::move(temp);  // for discard_all() to try again
        return std::nullopt;
    }
    return place(folder->get(), temp, last_segment(t.name)) ? std::optional(t.name) : std::nullopt;
}

void StagingSink::discard_all() {
    for (std::size_t i = 0; i < temps_.size(); ++i) {
        if (temps_[i].empty()) continue;
        const Target& t = targets_[i];
        if (t.kind == Kind::Thumbnail) {
            util::remove_temporary(previews_, temps_[i]);
        } else if (auto folder = util::open_folder_below(restore_, folder_of(t.name), false)) {
            util::remove_temporary(folder->get(), temps_[i]);
        }
        temps_[i].clear();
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
