#include "grouping/review_images.hpp"

#include <sys/stat.h>

#include "grouping/review.hpp"
#include "photo/analysis/analysis.hpp"
#include "photo/rendition/rendition.hpp"
#include "platform/path_text.hpp"
#include "util/folder_fd.hpp"

namespace pelvor::grouping {

namespace fs = std::filesystem;

namespace {

fs::path thumbnail_target(const fs::path& photo, const fs::path& previews) {
    return previews / photo::preview_file_name(photo, photo::kThumbKind);
}

// The thumbnail a scan writes for this photo, made by the scan's own analysis so that it is the
// scan's to the byte, unless a file of its name is there; false when it cannot be made. As a
// scan's, the file is whole before it takes its name, and the names are flushed once, after.
bool make_thumbnail(const fs::path& photo, const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) return true;
    const auto analysis = photo::measure_photo(photo);
    return analysis.thumb_jpeg &&
           photo::store_rendition(target, *analysis.thumb_jpeg, util::FolderFlush::None).has_value();
}

}  // namespace

ReviewImages::ReviewImages(std::span<const photo::Record> records, std::optional<fs::path> previews)
    : records_(records), previews_(std::move(previews)) {}

bool ReviewImages::made_here(const photo::Photo& p) const {
    return !p.thumb && previews_ && !p.missing && p.preview == p.path;
}

const std::string& ReviewImages::of(std::size_t m) {
    const photo::Photo& p = records_[m].photo;
    if (!made_here(p)) return embedding_image(p);
    {
        std::lock_guard lock(mutex_);
        if (const auto it = thumbnails_.find(m); it != thumbnails_.end())
            return it->second.failed ? p.preview : it->second.file;
    }
    std::string file = platform::path_text(thumbnail_target(fs::path(p.path), *previews_));
    std::lock_guard lock(mutex_);
    // Entries stay where they are while the map grows, so the text handed out stays valid.
    const auto& t = thumbnails_.try_emplace(m, Thumbnail{std::move(file)}).first->second;
    return t.failed ? p.preview : t.file;
}

void ReviewImages::make(std::size_t m) {
    const photo::Photo& p = records_[m].photo;
    if (!made_here(p)) return;
    const fs::path target(of(m));
    {
        std::lock_guard lock(mutex_);
        if (thumbnails_.at(m).tried) return;
    }
    const bool made = make_thumbnail(fs::path(p.path), target);
    std::lock_guard lock(mutex_);
    auto& t = thumbnails_.at(m);
    t.tried = true;
    t.failed = !made;
    made_any_ = made_any_ || made;
}

void ReviewImages::flush() {
    std::lock_guard lock(mutex_);
    if (made_any_ && previews_) (void)util::sync_folder(*previews_);
    made_any_ = false;
}

}  // namespace pelvor::grouping
