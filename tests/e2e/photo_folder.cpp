// Makes the photo folders the window tests scan:
//   pelvor-photo-folder review DIR     a small review: exact copies, a resized copy, a blurred
//                                      shot, a shot turned by a quarter, and a photo on its own
//   pelvor-photo-folder many DIR N     N different photos, enough work for a scan to be stopped
// Each photo's modification time (its date taken, as none carries EXIF) is fixed, so that the
// order of the groups on screen is known.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "photo_set.hpp"

namespace {

namespace fs = std::filesystem;
using pelvor::bench::box_blur;
using pelvor::bench::encode_jpeg;
using pelvor::bench::synth_picture;
using pelvor::bench::write_bytes;

// Synthetic scenes share their soft light, so each photo of the review is shaded by a coarse
// pattern of its own: different photos must stay far apart for the photo hash.
pelvor::photo::Picture scene(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    auto pic = synth_picture(width, height, seed);
    constexpr std::uint32_t cols = 7, rows = 5;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t tile = (y * rows / height) * cols + x * cols / width;
            const std::uint32_t shade = 25 + pelvor::bench::mix(seed * 131 + tile) % 76;  // percent
            std::uint8_t* px = pic.px8.data() + (std::size_t{y} * width + x) * 3;
            for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(px[c] * shade / 100);
        }
    }
    return pic;
}

// Noon UTC of 1 May 2024, plus whole days.
void set_day(const fs::path& file, int day) {
    const auto when = std::chrono::sys_seconds(std::chrono::seconds(1714564800 + day * 86400));
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(when));
}

void write_photo(const fs::path& file, const pelvor::photo::Picture& pic, int day) {
    write_bytes(file, encode_jpeg(pic, 90));
    set_day(file, day);
}

void review(const fs::path& dir) {
    fs::create_directories(dir);
    // Earliest first: the forest pair, the three beaches, the harbour pair, the tower pair.
    const auto beach = scene(1600, 1200, 11);
    write_photo(dir / "beach.jpg", beach, 3);
    fs::copy_file(dir / "beach.jpg", dir / "beach copy.jpg");
    fs::copy_file(dir / "beach.jpg", dir / "beach copy 2.jpg");
    set_day(dir / "beach copy.jpg", 4);
    set_day(dir / "beach copy 2.jpg", 5);

    const auto harbour = scene(2000, 1500, 12);
    write_photo(dir / "harbour.jpg", harbour, 6);
    write_photo(dir / "harbour small.jpg", pelvor::photo::resize_triangle(harbour, 1000, 750), 7);

    const auto forest = scene(1600, 1200, 13);
    write_photo(dir / "forest.jpg", forest, 1);
    write_photo(dir / "forest blurred.jpg", box_blur(forest, 6), 2);

    const auto tower = scene(1600, 1200, 14);
    write_photo(dir / "tower.jpg", tower, 8);
    write_photo(dir / "tower turned.jpg", pelvor::photo::rotate90(tower), 9);

    write_photo(dir / "lone.jpg", scene(1600, 1200, 15), 10);
}

void many(const fs::path& dir, int count) {
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) {
        const auto name = "IMG_" + std::to_string(2000 + i) + ".jpg";
        write_photo(dir / name, synth_picture(2400, 1800, 100 + std::uint32_t(i)), i % 30);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    try {
        if (mode == "review" && argc == 3) {
            review(argv[2]);
            return 0;
        }
        if (mode == "many" && argc == 4) {
            many(argv[2], std::atoi(argv[3]));
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "pelvor-photo-folder: " << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: pelvor-photo-folder review DIR | many DIR N\n";
    return 2;
}
