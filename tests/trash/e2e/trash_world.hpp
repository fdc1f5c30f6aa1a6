// A world for end-to-end trash tests that outlives one harness process: the per-user folders and
// a folder of photos (optionally on the memory file system, so that every move crosses file
// systems), with the bytes each photo must keep.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/harness_client.hpp"
#include "platform/folders.hpp"
#include "support/temp_dir.hpp"
#include "util/injected_faults.hpp"

namespace pelvor::test {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

struct TrashWorld {
    // `photos_in`: the folder for the photos, or none for one beside the per-user folders;
    // `data_in`: the application data folder's parent (where the trash lies), or none for one there.
    explicit TrashWorld(std::optional<fs::path> photos_in = std::nullopt,
                        std::optional<fs::path> data_in = std::nullopt)
        : photos(photos_in.value_or(home.path() / "photos")), data(data_in.value_or(home.path() / "data")) {}

    TempDir home;
    fs::path photos;
    fs::path data;
    std::map<std::string, std::string> bytes;      // by photo path
    std::map<std::string, struct timespec> dates;  // by photo path, when `date_photos` gave them
    // The photos are on a FUSE file system, which a start never sweeps (it may be a network
    // share that hangs): what a kill left beside them goes at the next write into their folder.
    bool swept_at_next_write = false;

    fs::path trash() const { return data / platform::kAppIdentifier / "trash"; }

    // `count` photos of a few kilobytes each, spread over four folders.
    std::vector<std::string> make_photos(int count) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            const auto path = photos / std::string(1, static_cast<char>('a' + i % 4)) /
                              ("IMG_" + std::to_string(i) + ".jpg");
            std::string content(1024 + static_cast<std::size_t>(i * 37 % 3000), '\0');
            for (std::size_t k = 0; k < content.size(); ++k)
                content[k] = static_cast<char>((k * 131 + i * 7919) >> 3);
            write_text(path, content);
            bytes[path.string()] = content;
            paths.push_back(path.string());
        }
        return paths;
    }
    // Dates every photo long ago, at an odd second and a part of one, and notes the time its file
    // system kept (a FAT card keeps steps of two seconds): the date each must keep from then on.
    void date_photos() {
        const std::int64_t long_ago = (::time(nullptr) - 900 * 86400) / 2 * 2 + 1;
        std::int64_t k = 0;
        for (const auto& [path, content] : bytes) {
            const struct timespec when { long_ago + 2 * k, k % 2 == 1 ? 123456789 : 0 };
            ++k;
            const struct timespec times[2] = {when, when};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
            dates[path] = date_of(path).value_or(when);
        }
    }
    static std::optional<struct timespec> date_of(const fs::path& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::nullopt;
        return st.st_mtim;
    }
    // Writes again every photo that is not at its place (after an emptying).
    void restore_missing() {
        for (const auto& [path, content] : bytes)
            if (!fs::exists(path)) write_text(path, content);
    }

    HarnessClient::Options options(std::vector<std::pair<std::string, std::string>> extra = {}) const {
        HarnessClient::Options o;
        o.env = {{"HOME", (home.path() / "home").string()},
                 {"XDG_DATA_HOME", data.string()},
                 {"XDG_CACHE_HOME", (home.path() / "cache").string()},
                 {"XDG_CONFIG_HOME", (home.path() / "config").string()}};
        o.env.insert(o.env.end(), extra.begin(), extra.end());
        return o;
    }
};

// The paths of every photo in a `list_trash` answer, with their stored paths.
inline std::map<std::string, std::string> listed_photos(const ordered_json& batches) {
    std::map<std::string, std::string> out;
    for (const auto& batch : batches)
        for (const auto& p : batch["photos"]) out[p["original"]] = p["stored_path"];
    return out;
}

// Nothing at all in the trash folder (or no trash folder).
inline bool folder_is_bare(const fs::path& folder) { return !fs::exists(folder) || fs::is_empty(folder); }

}  // namespace pelvor::test
