// Scans of files that declare far more than they hold.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "photo/formats/decoders.hpp"
#include "photo/picture_budget.hpp"
#include "scan/scan_job.hpp"
#include "scan_env.hpp"
#include "support/hostile_photos.hpp"
#include "support/read_gate.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace pelvor::test {
namespace {

namespace fs = std::filesystem;
using Buf = std::vector<std::uint8_t>;

// Scans the folder it is given, in a process of its own (hostile_scan_child.cpp).
constexpr const char* kChild = PELVOR_HOSTILE_SCAN_CHILD;

void put_le(Buf& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A run-length bitmap of 13000 x 13000 whose data stops after one short run: 62 bytes.
Buf huge_cut_bitmap() {
    Buf b(58, 0);
    b[0] = 'B', b[1] = 'M';
    put_le(b, 10, 58, 4);
    put_le(b, 14, 40, 4);
    put_le(b, 18, 13000, 4);
    put_le(b, 22, 13000, 4);
    put_le(b, 26, 1, 2);
    put_le(b, 28, 8, 2);
    put_le(b, 30, 1, 4);  // 8-bit runs
    put_le(b, 46, 1, 4);  // one palette colour (black), at 54
    b.insert(b.end(), {3, 0, 0, 0});
    put_le(b, 2, static_cast<std::uint32_t>(b.size()), 4);
    return b;
}

// A small JPEG whose frame header is made to declare 13000 x 13000, cut a few bytes into its data.
Buf huge_cut_jpeg() {
    photo::Picture p;
    p.width = p.height = 8;
    p.px8.assign(8 * 8 * 3, 90);
    Buf b = photo::encode_jpeg(p, 50).value();
    for (std::size_t i = 0; i + 8 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = b[i + 7] = 13000 >> 8;
            b[i + 6] = b[i + 8] = 13000 & 0xFF;
        }
        if (b[i] == 0xFF && b[i + 1] == 0xDA) {
            b.resize(i + 2 + ((b[i + 2] << 8) | b[i + 3]) + 4);
            break;
        }
    }
    return b;
}

void write_bytes(const fs::path& file, const Buf& b) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The file `bytes` followed by nothing (a hole that reads as zeros, taking no disk) up to `size`.
void write_sparse(const fs::path& file, const Buf& bytes, std::uint64_t size) {
    write_bytes(file, bytes);
    fs::resize_file(file, size);
}

// What this process has read from files so far, in bytes (every thread's reads).
std::uint64_t bytes_read() {
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        std::uint64_t value = 0;
        io >> value;
        if (key == "rchar:") return value;
    }
    return 0;
}

// The names of the records that the scan could not analyse.
std::vector<std::string> unanalysed_names(const ScanState& state) {
    std::vector<std::string> names;
    for (const auto& r : state.records)
        if (scan::unanalysed(r)) names.push_back(r.photo.name);
    std::ranges::sort(names);
    return names;
}

Buf small_jpeg() {
    photo::Picture p;
    p.width = p.height = 64;
    for (std::uint32_t i = 0; i < 64 * 64 * 3; ++i)
        p.px8.push_back(static_cast<std::uint8_t>(i * 7 + i / 193));
    return photo::encode_jpeg(p, 80).value();
}

}  // namespace

// A file far larger than any photo is not read at all, and a file that keeps growing is read only
// as far as it went when it was opened: neither holds the scan, and both are listed as photos that
// could not be analysed. Each read of a growing file grows it first, so a reader that followed it
// to its end would never end: the gate stops growing it after a while, and from then on refuses
// its reads, and the scan has to have answered before.
TEST(HostileScan, HugeAndGrowingFilesDoNotHoldTheScan) {
    if (!ReadGate::available()) GTEST_SKIP() << "holding reads needs the administrator's rights";
    TempDir dir;
    const fs::path photos = dir.path() / "photos";
    fs::create_directories(photos);
    write_bytes(photos / "ordinary.jpg", small_jpeg());
    // A whole small JPEG at its head: read whole, it would be taken for that picture.
    write_sparse(photos / "huge.jpg", small_jpeg(), std::uint64_t{3} << 30);
    // A RAW file read whole (with no embedded picture), and a JPEG read as it is decoded (its data
    // cut a few bytes in).
    Buf raw = {'I', 'I', 42, 0, 8, 0, 0, 0};
    raw.resize(65536, 0x11);
    write_bytes(photos / "growing.nef", raw);
    write_bytes(photos / "growing.jpg", huge_cut_jpeg());

    constexpr unsigned kGrowths = 16;
    ReadGate huge(photos / "huge.jpg", [](unsigned) { return false; });
    std::map<std::string, std::unique_ptr<ReadGate>> growing;
    for (const char* name : {"growing.nef", "growing.jpg"}) {
        const fs::path file = photos / name;
        growing[name] = std::make_unique<ReadGate>(file, [file](unsigned read) {
            if (read > kGrowths) return false;
            fs::resize_file(file, fs::file_size(file) + (std::uint64_t{64} << 20));
            return true;
        });
    }

    ScanEnv s;
    s.folders.local_data = dir.path() / "local";
    const auto n = scan::scan_job(s.env, {photos.string()});
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, 4u);
    EXPECT_EQ(huge.reads(), 0u);
    for (const auto& [name, gate] : growing) {
        EXPECT_GE(gate->reads(), 1u) << name;
        EXPECT_LE(gate->reads(), kGrowths) << name << " was read past the size it had when it was opened";
    }
    EXPECT_EQ(unanalysed_names(s.state),
              (std::vector<std::string>{"growing.jpg", "growing.nef", "huge.jpg"}));
}

// A stop asked for while a large file is being read ends the scan without reading the rest: the
// stop comes while the reader waits for its first piece of the file, and the answer "cancelled"
// comes with most of the file never read.
TEST(HostileScan, CancelEndsTheScanWhileAFileIsRead) {
    if (!ReadGate::available()) GTEST_SKIP() << "holding reads needs the administrator's rights";
    constexpr std::uint64_t kSize = std::uint64_t{1} << 30;
    for (const char* name : {"large.nef", "large.jpg"}) {
        TempDir dir;
        const fs::path photos = dir.path() / "photos";
        fs::create_directories(photos);
        write_sparse(photos / name, huge_cut_jpeg(), kSize);
        ScanEnv s;
        s.folders.local_data = dir.path() / "local";
        ReadGate gate(photos / name, [&](unsigned) {
            s.cancel.store(true);
            return true;
        });
        const std::uint64_t before = bytes_read();
        const auto n = scan::scan_job(s.env, {photos.string()});
        const std::uint64_t read = bytes_read() - before;
        ASSERT_FALSE(n) << name;
        EXPECT_EQ(n.error(), "cancelled") << name;
        EXPECT_GE(gate.reads(), 1u) << name;
        EXPECT_LT(read, kSize / 16) << name;
    }
}

// Sixteen files of a few dozen bytes, each declaring a 13000 x 13000 picture: the scan's peak
// memory, measured in a child process of its own, stays under the budget set aside for pictures
// (decoding them all at once used to take 5-6 GB).
TEST(HostileScan, TinyFilesDeclaringHugePicturesStayWithinTheBudget) {
    TempDir dir;
    fs::create_directories(dir.path() / "photos");
    for (int i = 0; i < 8; ++i) {
        write_bytes(dir.path() / "photos" / ("cut" + std::to_string(i) + ".bmp"), huge_cut_bitmap());
        write_bytes(dir.path() / "photos" / ("cut" + std::to_string(i) + ".jpg"), huge_cut_jpeg());
    }
    std::string folder = dir.path().string();
    char* argv[] = {const_cast<char*>(kChild), folder.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, kChild, nullptr, nullptr, argv, environ), 0);
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's scan failed";
    const double peak = static_cast<double>(usage.ru_maxrss) * 1024;  // the kernel counts KiB
    std::cout << "peak of the scan: " << peak / (1 << 20) << " MiB\n";
    constexpr double kBound = 2.0 * (1 << 30);
    EXPECT_LE(static_cast<double>(photo::PictureBudget::shared().capacity()), kBound);
    EXPECT_LT(peak, kBound);
}

// Files of a few dozen to a few hundred bytes declaring pictures of 90 to 400 megapixels, four
// of each kind: every one is recorded with the size its header declares, and none is decoded,
// so no picture memory is claimed (each used to claim, fill and measure its whole picture).
TEST(HostileScan, TinyFilesDeclaringHugePicturesAreRecordedWithoutDecoding) {
    TempDir dir;
    const auto files = hostile::hostile_set(4);
    for (const auto& [name, bytes] : files) {
        fs::create_directories((dir.path() / name).parent_path());
        write_bytes(dir.path() / name, bytes);
    }
    ScanEnv s;
    s.folders.local_data = dir.path() / "local";
    const std::uint64_t claimed = photo::PictureBudget::shared().claimed_total();
    const auto n = scan::scan_job(s.env, {dir.path().string()});
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, files.size());
    EXPECT_EQ(photo::PictureBudget::shared().claimed_total(), claimed);
    ASSERT_EQ(s.state.records.size(), files.size());
    for (const auto& r : s.state.records) {
        EXPECT_FALSE(r.photo.blur) << r.photo.path;
        EXPECT_FALSE(r.photo.thumb) << r.photo.path;
        EXPECT_GE(std::uint64_t{r.photo.width} * r.photo.height, 90'000'000u) << r.photo.path;
    }
}

}  // namespace pelvor::test
