// Finding the photo of each entry of an opened project again: restored from the file, at its own
// place, or found under the search folder by what it is. A file is taken only when it proves to be
// the entry's photo, and backs one entry at most.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "format/container.hpp"
#include "photo/record.hpp"
#include "portable/import_folders.hpp"
#include "portable/import_staging.hpp"
#include "scan/file_stamp.hpp"
#include "scan/scan_cache.hpp"

namespace pelvor::portable {

struct Found {
    enum class How : std::uint8_t { Restored, KeptExisting, InPlace, Relocated };
    std::filesystem::path path;
    How how = How::InPlace;
    std::optional<std::int64_t> modified;  // the file's, whole Unix seconds
};

// The regular photo files below the search folder as the scan's walk lists them (never inside
// the program's own folders), read once, by path and by size.
class SearchListing {
public:
    SearchListing(const std::filesystem::path& folder, const scan::WalkRule& rule);
    const scan::FileStamp* find(const std::filesystem::path& path) const;
    // The files of that size, in the order the walk met them.
    const std::vector<std::size_t>& of_size(std::uint64_t size) const;
    const std::string& path(std::size_t i) const { return paths_[i]; }
    const scan::FileStamp& stamp(std::size_t i) const { return *stamps_[i]; }

private:
    std::vector<std::string> paths_;
    std::vector<std::optional<scan::FileStamp>> stamps_;
    std::unordered_map<std::string_view, std::size_t> by_path_;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_size_;
};

// Whether a file is the entry's photo: of its content when the entry has a content hash, else of
// its picture (photo hash, width and height), which is read from the scan cache's record of the
// unchanged file or by decoding it. Each file is read or decoded once whatever the number of
// entries it is compared with.
class Proofs {
public:
    Proofs(std::optional<std::filesystem::path> scan_cache, ImportProbe* probe)
        : scan_cache_(std::move(scan_cache)), probe_(probe) {}
    bool same_content(const std::string& file, const std::string& sha);
    struct Picture {
        u128 phash = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool operator==(const Picture&) const = default;
    };
    bool same_picture(const std::string& file, const scan::FileStamp& stamp, const Picture& picture);
    // Reads the pictures of these files ahead, decoding side by side those the scan cache does not
    // know, as a scan would: a project opened on another computer is a decode of each photo.
    void read_pictures(const std::vector<std::pair<std::string, scan::FileStamp>>& files);

private:
    // The picture the scan cache recorded for the file as it is now, if it did; loads the cache.
    std::optional<std::optional<Picture>> cached_picture(const std::string& file,
                                                         const scan::FileStamp& stamp);
    static std::optional<Picture> decoded_picture(const std::string& file);

    std::optional<std::filesystem::path> scan_cache_;
    std::optional<scan::ScanCache> cache_;  // loaded when first needed
    ImportProbe* probe_;
    std::unordered_map<std::string, std::optional<std::string>> digests_;  // none: unreadable
    std::unordered_map<std::string, std::optional<Picture>> pictures_;     // none: no picture to compare
};

class PhotoFinder {
public:
    PhotoFinder(const format::Manifest& manifest, const ImportFolders& folders, StagingSink& staging,
                ImportProbe* probe);

    // Where each entry's photo is now, by manifest entry; none when it is nowhere (and for an
    // entry whose path is unsafe). Every entry is looked for at its own places first, and only
    // then are the others searched for, so that no entry takes a file that is another's own.
    std::vector<std::optional<Found>> find_all();

private:
    using Way = std::optional<Found> (PhotoFinder::*)(const format::Entry&);
    struct Step {
        Way way;
        bool own_place;  // at a place the entry names, not found by a search
    };
    // The ways, in the order they are tried.
    static const std::array<Step, 6> kOrder;

    void read_own_places_ahead();
    std::optional<Found> restored(const format::Entry& e);
    std::optional<Found> at_recorded_path(const format::Entry& e);
    std::optional<Found> at_relative_path(const format::Entry& e);
    std::optional<Found> under_root_name(const format::Entry& e);
    std::optional<Found> by_content(const format::Entry& e);
    std::optional<Found> by_picture(const format::Entry& e);

    // The file, found as `how`, when it is the entry's photo and no other entry's.
    std::optional<Found> if_proven(const format::Entry& e, const std::string& file,
                                   const scan::FileStamp& stamp, Found::How how);
    std::optional<Found> take(std::string file, Found::How how, std::optional<std::int64_t> modified);
    const SearchListing* listing();

    const format::Manifest& manifest_;
    const ImportFolders& folders_;
    StagingSink& staging_;
    Proofs proofs_;
    std::optional<SearchListing> listing_;                // walked when first needed
    std::vector<std::optional<std::string>> root_names_;  // each root's own folder name, when usable
    std::unordered_set<std::string> taken_;               // files that back an entry already
};

}  // namespace pelvor::portable
