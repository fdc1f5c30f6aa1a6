// The picture each photo is compared by in the embedding review.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "photo/record.hpp"

namespace pelvor::grouping {

// A photo's thumbnail, else its preview. A photo shown from its own file (reopened from a project
// that carried no thumbnails) is compared by the thumbnail a scan makes of it, kept in the
// previews folder under the name a scan gives it: so a reopened review sees the very pictures its
// scan saw. Without that folder, or when the thumbnail cannot be made, the preview stands. Safe to
// use from several threads at once.
class ReviewImages {
public:
    ReviewImages(std::span<const photo::Record> records, std::optional<std::filesystem::path> previews);

    // The image file of the record at `m` (which may not have been made yet); the text stays valid
    // as long as this object lives.
    const std::string& of(std::size_t m);
    // Makes the file `of` names when it is a thumbnail still to be made; once it cannot be, `of`
    // names the preview. Call it before the picture is read.
    void make(std::size_t m);
    // Flushes the names of the thumbnails made so far: once, when they have all been read. Should
    // a power cut lose a name before then, the next review makes that thumbnail again.
    void flush();

private:
    struct Thumbnail {
        std::string file;
        bool tried = false;
        bool failed = false;
    };
    bool made_here(const photo::Photo& p) const;

    std::span<const photo::Record> records_;
    std::optional<std::filesystem::path> previews_;
    std::mutex mutex_;
    std::unordered_map<std::size_t, Thumbnail> thumbnails_;  // by record position
    bool made_any_ = false;                                  // since the last flush
};

}  // namespace pelvor::grouping
