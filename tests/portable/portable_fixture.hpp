// A temporary world for project tests: files on disk, a command environment of its own, and
// records made by hand the way a scan makes them.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "photo/analysis/analysis.hpp"
#include "photo/formats/decoders.hpp"
#include "portable/entry_values.hpp"
#include "portable/import_folders.hpp"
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

// Mounts a file system of `size` on a fresh folder for the life of the object, as root may;
// mounted() is false where that is not allowed.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& size) {
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           ("size=" + size).c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }
    const fs::path& path() const { return dir_.path(); }

private:
    TempDir dir_{"small"};
    bool mounted_ = false;
};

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
    // The folders an import of this world works with, the search and restore folders aside.
    ImportFolders import_folders() const {
        return {.imported = imported(), .previews = previews(), .walk = scan::WalkRule::of(folders)};
    }
};

// The JPEG bytes of a small picture, different for every seed.
inline std::string picture_jpeg(int seed, std::uint32_t w = 48, std::uint32_t h = 32) {
    photo::Picture p;
    p.width = w;
    p.height = h;
    p.layout = photo::PixelLayout::RGB;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            p.px8.insert(p.px8.end(), {std::uint8_t(x * 255 / w), std::uint8_t((y * 5 + seed * 60) % 256),
                                       std::uint8_t(((x / 8 + y / 8 + seed) % 2) * 200)});
    const auto bytes = photo::encode_jpeg(p, 90);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Another picture's JPEG made exactly `size` bytes long (a decoder reads up to its end marker):
// a file that only its picture tells from the photo.
inline std::string other_picture_of_size(std::size_t size, int seed = 99) {
    for (std::uint32_t w = 48; w > 8; w -= 4) {
        std::string bytes = picture_jpeg(seed, w, w * 2 / 3);
        if (bytes.size() <= size) return bytes + std::string(size - bytes.size(), '\0');
    }
    return {};
}

// An uncompressed BMP: pictures of one size make files of one size.
inline std::vector<std::uint8_t> bmp(const photo::Picture& p) {
    const std::uint32_t row = (p.width * 3 + 3) & ~3u;
    const std::uint32_t data = row * p.height;
    std::vector<std::uint8_t> b(54 + data, 0);
    const auto u16 = [&](std::size_t at, std::uint32_t v) {
        b[at] = std::uint8_t(v);
        b[at + 1] = std::uint8_t(v >> 8);
    };
    const auto u32 = [&](std::size_t at, std::uint32_t v) {
        u16(at, v & 0xFFFF);
        u16(at + 2, v >> 16);
    };
    b[0] = 'B', b[1] = 'M';
    u32(2, 54 + data), u32(10, 54), u32(14, 40), u32(18, p.width), u32(22, p.height);
    u16(26, 1), u16(28, 24), u32(34, data);
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                b[54 + std::size_t{y} * row + x * 3 + c] =
                    p.px8[(std::size_t{p.height - 1 - y} * p.width + x) * 3 + std::size_t(2 - c)];
    return b;
}

// What a scan records of a photo file's picture: its photo hash and upright size.
inline void measure_into(photo::Record& r) {
    const auto analysis = photo::measure_photo(r.photo.path);
    r.phash = analysis.phash;
    r.turned = analysis.turned;
    if (analysis.dims) std::tie(r.photo.width, r.photo.height) = *analysis.dims;
}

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
