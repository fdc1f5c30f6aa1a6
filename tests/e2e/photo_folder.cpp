// Makes the photo folders the window tests scan:
//   pelvor-photo-folder review DIR     a small review: exact copies, a resized copy, a blurred
//                                      shot, a shot turned by a quarter, and a photo on its own
//   pelvor-photo-folder viewer DIR     the review's photos with a fourth copy of the beach, and a
//                                      camera RAW file whose embedded preview is stored on its side
//                                      (orientation 6) with the upright JPEG of the same shot beside it
//   pelvor-photo-folder many DIR N     N different photos, enough work for a scan to be stopped
//   pelvor-photo-folder small DIR N    N different small photos, quick to scan: a review whose
//                                      answer is large for its time
//   pelvor-photo-folder places DIR     photos with EXIF positions in France, Japan and Argentina,
//                                      camera models and dates in 2023 and 2024, an exact copy
//                                      and one photo without a position
//   pelvor-photo-folder gallery DIR PICTURES
//                                      photos of clearly different colours taken on three days
//                                      (EXIF dates), one exact copy on the first day, and in
//                                      PICTURES two photos of the second day and one of another
// Each photo's modification time (its date taken, as none carries EXIF) is fixed, so that the
// order of the groups on screen is known.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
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
    constexpr std::uint32_t kCols = 7, kRows = 5;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t tile = (y * kRows / height) * kCols + x * kCols / width;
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
    // Earliest first: the forest pair, the three beaches, the harbour pair, the tower pair. Of
    // the three byte copies of the beach, "beach copy 2.jpg" is the oldest file, which is kept.
    const auto beach = scene(1600, 1200, 11);
    write_photo(dir / "beach.jpg", beach, 5);
    fs::copy_file(dir / "beach.jpg", dir / "beach copy.jpg");
    fs::copy_file(dir / "beach.jpg", dir / "beach copy 2.jpg");
    set_day(dir / "beach copy.jpg", 4);
    set_day(dir / "beach copy 2.jpg", 3);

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

// The RAW pair is the newest group. Its embedded preview is 1600 × 1200 as stored; upright, the
// shot is 1200 × 1600.
void viewer(const fs::path& dir) {
    review(dir);
    fs::copy_file(dir / "beach.jpg", dir / "beach copy 3.jpg");
    set_day(dir / "beach copy 3.jpg", 5);
    const auto cliff = scene(1200, 1600, 16);
    write_bytes(dir / "cliff.dng",
                pelvor::bench::raw_like(encode_jpeg(pelvor::photo::rotate270(cliff), 92), 1600, 1200, 6));
    set_day(dir / "cliff.dng", 11);
    write_photo(dir / "cliff.jpg", cliff, 12);
}

void many(const fs::path& dir, int count) {
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) {
        const auto name = "IMG_" + std::to_string(2000 + i) + ".jpg";
        write_photo(dir / name, synth_picture(2400, 1800, 100 + std::uint32_t(i)), i % 30);
    }
}

void small(const fs::path& dir, int count) {
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i)
        write_photo(dir / ("IMG_" + std::to_string(5000 + i) + ".jpg"), scene(96, 72, 300 + std::uint32_t(i)),
                    i % 30);
}

// Degrees as the three rationals of a GPS coordinate: whole degrees, whole minutes, seconds in
// hundredths.
std::string gps_rationals(double degrees) {
    const auto hundredths = static_cast<long>(std::abs(degrees) * 360000.0 + 0.5);
    return std::to_string(hundredths / 360000) + "/1 " + std::to_string(hundredths / 6000 % 60) + "/1 " +
           std::to_string(hundredths % 6000) + "/100";
}

struct Shot {
    const char* name;
    std::uint32_t seed;
    const char* model;
    const char* taken;  // EXIF form: "YYYY:MM:DD HH:MM:SS"
    bool located;
    double lat, lon;
};

void write_exif(const fs::path& file, const Shot& shot) {
    auto image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Model"] = shot.model;
    exif["Exif.Photo.DateTimeOriginal"] = shot.taken;
    if (shot.located) {
        exif["Exif.GPSInfo.GPSVersionID"] = "2 3 0 0";
        exif["Exif.GPSInfo.GPSLatitudeRef"] = shot.lat < 0 ? "S" : "N";
        exif["Exif.GPSInfo.GPSLatitude"] = gps_rationals(shot.lat);
        exif["Exif.GPSInfo.GPSLongitudeRef"] = shot.lon < 0 ? "W" : "E";
        exif["Exif.GPSInfo.GPSLongitude"] = gps_rationals(shot.lon);
    }
    image->writeMetadata();
}

void places(const fs::path& dir) {
    fs::create_directories(dir);
    const Shot shots[] = {
        {"paris tower.jpg", 21, "Lumix G9", "2023:06:14 10:12:00", true, 48.8584, 2.2945},
        {"paris river.jpg", 22, "Lumix G9", "2023:06:15 18:40:00", true, 48.8566, 2.3522},
        {"kyoto temple.jpg", 23, "Pixel 8", "2024:04:02 09:05:00", true, 35.0116, 135.7681},
        {"kyoto garden.jpg", 24, "Pixel 8", "2024:04:03 14:30:00", true, 35.0394, 135.7292},
        {"mendoza vines.jpg", 25, "Lumix G9", "2024:11:20 17:00:00", true, -32.8895, -68.8458},
        {"kitchen.jpg", 26, "Pixel 8", "2024:01:05 08:00:00", false, 0, 0},
    };
    int day = 0;
    for (const auto& shot : shots) {
        write_bytes(dir / shot.name, encode_jpeg(scene(1600, 1200, shot.seed), 90));
        write_exif(dir / shot.name, shot);
        set_day(dir / shot.name, day++);
    }
    fs::copy_file(dir / "paris tower.jpg", dir / "paris tower copy.jpg");
    set_day(dir / "paris tower copy.jpg", day);
}

// A scene in one strong colour: shades of it in a coarse pattern of its own, so that no two
// photos come close for the photo hash while the dominant hue stays that colour's.
pelvor::photo::Picture tinted(std::uint32_t width, std::uint32_t height, const std::array<int, 3>& rgb,
                              std::uint32_t seed) {
    pelvor::photo::Picture pic;
    pic.width = width;
    pic.height = height;
    pic.layout = pelvor::photo::PixelLayout::RGB;
    pic.px8.resize(std::size_t{width} * height * 3);
    constexpr std::uint32_t kCols = 8, kRows = 6;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t tile = (y * kRows / height) * kCols + x * kCols / width;
            const std::uint32_t shade = 55 + pelvor::bench::mix(seed * 977 + tile) % 46;  // percent
            std::uint8_t* px = pic.px8.data() + (std::size_t{y} * width + x) * 3;
            for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(rgb[c] * shade / 100);
        }
    }
    return pic;
}

void gallery(const fs::path& dir, const fs::path& pictures) {
    const std::array<int, 3> red{200, 40, 40}, green{40, 160, 60}, blue{40, 110, 210}, yellow{220, 200, 40};
    struct Tinted {
        Shot shot;
        std::array<int, 3> rgb;
    };
    const auto write_all = [](const fs::path& folder, std::initializer_list<Tinted> list) {
        fs::create_directories(folder);
        for (const auto& [shot, rgb] : list) {
            write_bytes(folder / shot.name, encode_jpeg(tinted(800, 600, rgb, shot.seed), 90));
            write_exif(folder / shot.name, shot);
        }
    };
    write_all(dir, {{{"red-1.jpg", 31, "Pixel 8", "2024:05:01 10:00:00", false, 0, 0}, red},
                    {{"red-2.jpg", 32, "Pixel 8", "2024:05:01 11:00:00", false, 0, 0}, red},
                    {{"blue-1.jpg", 33, "Pixel 8", "2024:05:01 12:00:00", false, 0, 0}, blue},
                    {{"green-1.jpg", 34, "Pixel 8", "2024:05:02 10:00:00", false, 0, 0}, green},
                    {{"green-2.jpg", 35, "Pixel 8", "2024:05:02 11:00:00", false, 0, 0}, green},
                    {{"yellow-1.jpg", 36, "Pixel 8", "2024:05:03 10:00:00", false, 0, 0}, yellow},
                    {{"blue-2.jpg", 37, "Pixel 8", "2024:05:03 11:00:00", false, 0, 0}, blue}});
    fs::copy_file(dir / "red-1.jpg", dir / "red-1 copy.jpg");
    write_all(pictures, {{{"park-1.jpg", 41, "Pixel 8", "2024:05:02 14:00:00", false, 0, 0}, green},
                         {{"park-2.jpg", 42, "Pixel 8", "2024:05:02 15:00:00", false, 0, 0}, yellow},
                         {{"later.jpg", 43, "Pixel 8", "2024:06:20 12:00:00", false, 0, 0}, red}});
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    try {
        if (mode == "review" && argc == 3) {
            review(argv[2]);
            return 0;
        }
        if (mode == "viewer" && argc == 3) {
            viewer(argv[2]);
            return 0;
        }
        if (mode == "places" && argc == 3) {
            places(argv[2]);
            return 0;
        }
        if (mode == "gallery" && argc == 4) {
            gallery(argv[2], argv[3]);
            return 0;
        }
        if (mode == "many" && argc == 4) {
            many(argv[2], std::atoi(argv[3]));
            return 0;
        }
        if (mode == "small" && argc == 4) {
            small(argv[2], std::atoi(argv[3]));
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "pelvor-photo-folder: " << e.what() << "\n";
        return 1;
    }
    std::cerr
        << "usage: pelvor-photo-folder review DIR | viewer DIR | many DIR N | small DIR N | places DIR | "
           "gallery DIR PICTURES\n";
    return 2;
}
