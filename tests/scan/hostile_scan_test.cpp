// Scans of files that declare far more than they hold.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "photo/formats/decoders.hpp"
#include "photo/picture_budget.hpp"
#include "scan/scan_job.hpp"
#include "scan_env.hpp"
#include "support/hostile_photos.hpp"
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

}  // namespace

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
