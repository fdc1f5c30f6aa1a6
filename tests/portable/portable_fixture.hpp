// A temporary world for project tests: files on disk, a command environment of its own, and
// records made by hand the way a scan makes them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "session/env.hpp"
#include "support/temp_dir.hpp"
#include "util/emitter.hpp"
#include "util/sha256.hpp"

namespace pelvor::portable::testing {

namespace fs = std::filesystem;

using test::TempDir;
inline std::string read_file(const fs::path& p) { return test::read_text(p); }
inline void write_file(const fs::path& p, const std::string& bytes) { test::write_text(p, bytes); }

// The content hash a scan gives these bytes.
inline std::string sha_of(const std::string& bytes) { return util::to_hex(util::sha256(bytes)); }

// Every name below a folder, relative, sorted; temporary files included.
inline std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.push_back(e.path().lexically_relative(dir).string() + (e.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

// Managed state and per-user folders inside a temporary folder.
struct World {
    TempDir temp;
    fs::path dir = temp.path();
    ScanState state;
    Cancel cancel{false};
    NullEmitter events;
    platform::Folders folders{dir / "data", dir / "cache", dir / "resources"};
    Env env{state, cancel, events, folders};

    fs::path previews() const { return dir / "cache" / "previews"; }
    fs::path imported() const { return dir / "data" / "imported"; }
};

// A record as a scan leaves it for a photo file that exists, with its thumbnail beside.
inline photo::Record record_for(const fs::path& file, const fs::path& thumb,
                                std::optional<std::string> sha = {}) {
    photo::Record r;
    r.photo.path = file.string();
    r.photo.name = file.filename().string();
    r.photo.size = fs::file_size(file);
    r.photo.width = 64;
    r.photo.height = 48;
    r.photo.taken = 1700000000;
    r.photo.blur = 12.5;
    r.photo.preview = file.string();
    r.photo.thumb = thumb.string();
    r.photo.format = "jpeg";
    r.sha = std::move(sha);
    return r;
}

}  // namespace pelvor::portable::testing
