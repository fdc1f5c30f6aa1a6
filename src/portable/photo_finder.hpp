// Finding the photo of each entry of an opened project again: restored from the file, at its own
// place, or found under the search folder by what it is. A file is taken only when it proves to be
// the entry's photo, and backs one entry at most. Files are told apart by what the file system
// says they are, never by the text of a path: a link, a second spelling of a root or a hard link
// reaches a file that is already known.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "format/container.hpp"
#include "photo/record.hpp"
#include "portable/import_folders.hpp"
#include "portable/import_staging.hpp"
#include "scan/file_stamp.hpp"
#include "scan/rendition_writer.hpp"
#include "scan/scan_cache.hpp"

namespace pelvor::portable {

// A file as the file system knows it, whichever path reaches it.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

struct FileIdHash {
    std::size_t operator()(const FileId& id) const noexcept {
        return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.inode) * 0x9E3779B97F4A7C15ULL ^
                                          static_cast<std::uint64_t>(id.device));
    }
};

struct Found {
    // InPlace: at its own place below the search folder; AtRecordedPlace: where it was when the
    // project was saved.
    enum class How : std::uint8_t { Restored, KeptExisting, InPlace, AtRecordedPlace, Relocated };
    std::filesystem::path path;
    How how = How::InPlace;
    std::optional<std::int64_t> modified;  // the file's, whole Unix seconds
    // A restored original's own place, when something else held it and the photo was written
    // beside it; `twin` when that was another photo of the project, of the same name.
    std::optional<std::filesystem::path> beside;
    bool twin = false;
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
// entries it is compared with and the paths it is reached by.
class Proofs {
public:
    // With `previews`, a photo decoded ahead keeps the thumbnail a scan makes of it there when
    // asked to: the review that shows an opened project compares such photos by it.
    Proofs(std::optional<std::filesystem::path> scan_cache, std::optional<std::filesystem::path> previews,
           ImportProbe* probe)
        : scan_cache_(std::move(scan_cache)), previews_(std::move(previews)), probe_(probe) {}
    bool same_content(const std::string& file, FileId id, const std::string& sha);
    struct Picture {
        u128 phash = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool operator==(const Picture&) const = default;
    };
    bool same_picture(const std::string& file, FileId id, const scan::FileStamp& stamp,
                      const Picture& picture);
    // Reads the pictures of these files ahead, decoding side by side those the scan cache does not
    // know, as a scan would: a project opened on another computer is a decode of each photo.
    // `thumbnail` says for each file whether its thumbnail is to be kept; the thumbnails are
    // written when the call returns.
    using Candidate = std::tuple<std::string, FileId, scan::FileStamp>;
    void read_pictures(const std::vector<Candidate>& files, const std::vector<char>& thumbnail);
    // Reads the contents of these files ahead, hashing side by side those not hashed yet.
    void read_contents(const std::vector<Candidate>& files);

private:
    // The picture the scan cache recorded for the file as it is now, if it did; loads the cache.
    std::optional<std::optional<Picture>> cached_picture(const std::string& file,
                                                         const scan::FileStamp& stamp);
    // Decodes the file; with `writer`, keeps its thumbnail in the previews folder.
    std::optional<Picture> decoded_picture(const std::string& file,
                                           scan::RenditionWriter* writer = nullptr) const;

    std::optional<std::filesystem::path> scan_cache_;
    std::optional<std::filesystem::path> previews_;
    std::optional<scan::ScanCache> cache_;  // loaded when first needed
    ImportProbe* probe_;
    std::unordered_map<FileId, std::optional<std::string>, FileIdHash> digests_;  // none: unreadable
    std::unordered_map<FileId, std::optional<Picture>, FileIdHash> pictures_;  // none: no picture to compare
};

class PhotoFinder {
public:
    // `roots` are the manifest's roots, each in one spelling (platform::without_dot_parts).
    PhotoFinder(const format::Manifest& manifest, std::span<const std::string> roots,
                const ImportFolders& folders, StagingSink& staging, ImportProbe* probe);

    // Where each entry's photo is now, by manifest entry; none when it is nowhere (and for an
    // entry whose path is unsafe). Every entry is looked for at its own places first, and only
    // then are the others searched for, so that no entry takes a file that is another's own.
    // With a search folder, a photo it does not hold is looked for last where it was when the
    // project was saved: the folder the user names comes first, and a project of several folders
    // opened with one of them still finds the photos of the others that stand where they stood.
    std::vector<std::optional<Found>> find_all();

private:
    using Way = std::optional<Found> (PhotoFinder::*)(const format::Entry&);
    enum class Pass : std::uint8_t {
        OwnPlaces,     // places the entry names
        Search,        // anywhere below the search folder
        RecordedLast,  // with a search folder, where the photo was when the project was saved
    };
    struct Step {
        Way way;
        Pass pass;
    };
    // The ways, in the order they are tried.
    static const std::array<Step, 7> kOrder;

    // Reads ahead, side by side, the files of the entries not found yet at the places the pass
    // looks at first: most of an import's proofs.
    void read_ahead(Pass pass, const std::vector<std::optional<Found>>& found);
    std::optional<Found> restored(const format::Entry& e);
    std::optional<Found> at_recorded_path(const format::Entry& e);
    std::optional<Found> at_recorded_place(const format::Entry& e);
    // The entry's file where it was when the project was saved, when its root is a full path.
    std::optional<std::string> recorded_path(const format::Entry& e) const;
    std::optional<Found> at_relative_path(const format::Entry& e);
    std::optional<Found> under_root_name(const format::Entry& e);
    std::optional<Found> by_content(const format::Entry& e);
    std::optional<Found> by_picture(const format::Entry& e);

    // The file, found as `how`, when it is the entry's photo and no other entry's.
    std::optional<Found> if_proven(const format::Entry& e, const std::string& file,
                                   const scan::FileStamp& stamp, Found::How how);
    std::optional<Found> take(std::string file, FileId id, Found::How how,
                              std::optional<std::int64_t> modified);
    // What the file at this path is, read once per path; none when it cannot be read.
    std::optional<FileId> identify(const std::string& file);
    const SearchListing* listing();

    const format::Manifest& manifest_;
    std::span<const std::string> roots_;
    const ImportFolders& folders_;
    StagingSink& staging_;
    Proofs proofs_;
    std::optional<SearchListing> listing_;                        // walked when first needed
    std::vector<std::optional<std::string>> root_names_;          // each root's own folder name, when usable
    std::unordered_map<std::string, std::optional<FileId>> ids_;  // by path, as read
    std::unordered_set<FileId, FileIdHash> taken_;                // files that back an entry already
};

}  // namespace pelvor::portable
