// A synthetic photo set for the scan benchmarks, the same on every run: large JPEG originals with
// resized, recompressed, turned and blurred copies, and a few PNG, HEIC and RAW-like files.
// Generated once into a folder and reused while its marker file is there.
#pragma once

#include <libheif/heif.h>
#include <png.h>
#include <tbb/parallel_for.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "photo/picture.hpp"
#include "photo/resize.hpp"

namespace pelvor::bench {

namespace fs = std::filesystem;

struct PhotoSetShape {
    int originals = 60;  // each with four copies: 5 JPEGs per original
    int pngs = 4;
    int heics = 2;
    int raws = 4;
};

inline std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// A scene with soft light, a few hard-edged shapes and fine grain: enough structure for the
// measures and for JPEG to work on, different for every seed.
inline photo::Picture synth_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    photo::Picture p;
    p.width = width;
    p.height = height;
    p.layout = photo::PixelLayout::RGB;
    p.px8.resize(std::size_t{width} * height * 3);
    const std::uint32_t r0 = mix(seed * 3 + 1), r1 = mix(seed * 3 + 2), r2 = mix(seed * 3 + 3);
    const int base[3] = {int(r0 % 120) + 40, int(r1 % 120) + 40, int(r2 % 120) + 40};
    struct Box {
        std::uint32_t x0, y0, x1, y1;
        int c[3];
    };
    std::vector<Box> boxes;
    for (std::uint32_t k = 0; k < 6; ++k) {
        const std::uint32_t a = mix(seed * 97 + k), b = mix(a), c = mix(b);
        const std::uint32_t x0 = a % width, y0 = b % height;
        boxes.push_back({x0,
                         y0,
                         std::min(width, x0 + width / 6 + c % (width / 4)),
                         std::min(height, y0 + height / 6 + (c >> 8) % (height / 4)),
                         {int(mix(c) % 256), int(mix(c + 1) % 256), int(mix(c + 2) % 256)}});
    }
    tbb::parallel_for(std::uint32_t{0}, height, [&](std::uint32_t y) {
        std::uint8_t* row = p.px8.data() + std::size_t{y} * width * 3;
        for (std::uint32_t x = 0; x < width; ++x) {
            const int light = int((x * 64) / width) + int((y * 48) / height);
            const int grain = int(mix(x * 2654435761U ^ y * 40503U ^ seed) & 15) - 8;
            int c[3] = {base[0] + light + grain, base[1] + light / 2 + grain, base[2] - light / 3 + grain};
            for (const auto& box : boxes)
                if (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1)
                    for (int i = 0; i < 3; ++i) c[i] = (box.c[i] + c[i]) / 2;
            for (int i = 0; i < 3; ++i) row[x * 3 + i] = static_cast<std::uint8_t>(std::clamp(c[i], 0, 255));
        }
    });
    return p;
}

// A separable box blur: what an out-of-focus copy looks like to the sharpness measures.
inline photo::Picture box_blur(const photo::Picture& src, int radius) {
    photo::Picture tmp = src, out = src;
    const int w = int(src.width), h = int(src.height), n = 2 * radius + 1;
    tbb::parallel_for(0, h, [&](int y) {
        for (int c = 0; c < 3; ++c) {
            int sum = 0;
            for (int x = -radius; x <= radius; ++x)
                sum += src.px8[(std::size_t(y) * w + std::clamp(x, 0, w - 1)) * 3 + c];
            for (int x = 0; x < w; ++x) {
                tmp.px8[(std::size_t(y) * w + x) * 3 + c] = static_cast<std::uint8_t>(sum / n);
                sum += src.px8[(std::size_t(y) * w + std::min(x + radius + 1, w - 1)) * 3 + c];
                sum -= src.px8[(std::size_t(y) * w + std::max(x - radius, 0)) * 3 + c];
            }
        }
    });
    tbb::parallel_for(0, w, [&](int x) {
        for (int c = 0; c < 3; ++c) {
            int sum = 0;
            for (int y = -radius; y <= radius; ++y)
                sum += tmp.px8[(std::size_t(std::clamp(y, 0, h - 1)) * w + x) * 3 + c];
            for (int y = 0; y < h; ++y) {
                out.px8[(std::size_t(y) * w + x) * 3 + c] = static_cast<std::uint8_t>(sum / n);
                sum += tmp.px8[(std::size_t(std::min(y + radius + 1, h - 1)) * w + x) * 3 + c];
                sum -= tmp.px8[(std::size_t(std::max(y - radius, 0)) * w + x) * 3 + c];
            }
        }
    });
    return out;
}

inline std::vector<std::uint8_t> encode_jpeg(const photo::Picture& rgb, int quality,
                                             int sampling = TJSAMP_420, int flags = TJFLAG_FASTDCT) {
    tjhandle h = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(h, rgb.px8.data(), int(rgb.width), 0, int(rgb.height), TJPF_RGB, &buf, &size,
                               sampling, quality, flags);
    std::vector<std::uint8_t> out;
    if (rc == 0) out.assign(buf, buf + size);
    tjFree(buf);
    tjDestroy(h);
    if (rc != 0) throw std::runtime_error("jpeg encoding failed");
    return out;
}

inline void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void write_png(const fs::path& path, const photo::Picture& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = rgb.width;
    image.height = rgb.height;
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.px8.data(), 0, nullptr))
        throw std::runtime_error("png encoding failed");
}

inline void write_heic(const fs::path& path, const photo::Picture& rgb) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    bool ok = heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    ok = ok && heif_image_create(int(rgb.width), int(rgb.height), heif_colorspace_RGB,
                                 heif_chroma_interleaved_RGB, &image)
                       .code == heif_error_Ok;
    ok = ok &&
         heif_image_add_plane(image, heif_channel_interleaved, int(rgb.width), int(rgb.height), 8).code ==
             heif_error_Ok;
    if (ok) {
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (std::uint32_t y = 0; y < rgb.height; ++y)
            std::copy_n(rgb.px8.data() + std::size_t{y} * rgb.width * 3, rgb.width * 3,
                        plane + std::size_t(y) * stride);
        heif_encoder_set_lossy_quality(encoder, 60);
        ok = heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
             heif_context_write_to_file(ctx, path.c_str()).code == heif_error_Ok;
    }
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(ctx);
    if (!ok) throw std::runtime_error("heic encoding failed (no HEVC encoder?)");
}

// A little-endian TIFF whose first IFD points at an embedded JPEG preview, as camera RAW files do,
// with the EXIF orientation the camera wrote (1: upright as stored).
inline std::vector<std::uint8_t> raw_like(const std::vector<std::uint8_t>& jpeg, std::uint32_t w,
                                          std::uint32_t h, std::uint16_t orientation = 1) {
    std::vector<std::uint8_t> out{'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put16 = [&](std::uint32_t v) { out.push_back(v & 0xFF), out.push_back((v >> 8) & 0xFF); };
    const auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    const std::uint32_t entries = 7;
    const std::uint32_t jpeg_at = 8 + 2 + entries * 12 + 4;
    const Entry e[entries] = {{0x00FE, 4, 1},
                              {0x0100, 4, w},
                              {0x0101, 4, h},
                              {0x0103, 3, 6},
                              {0x0112, 3, orientation},
                              {0x0201, 4, jpeg_at},
                              {0x0202, 4, std::uint32_t(jpeg.size())}};
    put16(entries);
    for (const auto& x : e) {
        put16(x.tag), put16(x.type), put32(1);
        if (x.type == 3)
            put16(x.value), put16(0);
        else
            put32(x.value);
    }
    put32(0);
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    return out;
}

// The sizes of the camera-sized JPEGs, in turn.
inline constexpr std::uint32_t kCameraSizes[][2] = {{4000, 3000}, {4608, 3456}, {5472, 3648}, {6000, 4000}};

// The JPEG with an EXIF block that says how to turn it upright (orientation 1-8), as a phone
// writes for a photo taken held on its side.
inline std::vector<std::uint8_t> with_orientation(const std::vector<std::uint8_t>& jpeg,
                                                  std::uint16_t orientation) {
    const std::uint8_t o0 = std::uint8_t(orientation & 0xFF), o1 = std::uint8_t(orientation >> 8);
    // SOI, then APP1: its length (2 + 6 + 26), "Exif\0\0", a TIFF header and one IFD with one entry.
    const std::uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0,
                                 'I',  'I',  42,   0,    8, 0,  0,   0,   1,   0,          // header, 1 entry
                                 0x12, 0x01, 3,    0,    1, 0,  0,   0,   o0,  o1,  0, 0,  // Orientation
                                 0,    0,    0,    0};                                     // no next IFD
    std::vector<std::uint8_t> out(std::begin(head), std::end(head));
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Camera-sized JPEGs stored as the sensor saw them and turned upright by their EXIF orientation,
// as a phone's portrait and upside-down photos are: `count` of them in `dir`, unless a complete
// set is there; answers the number of files.
inline std::size_t ensure_turned_set(const fs::path& dir, int count) {
    const auto marker = dir / ".complete";
    if (fs::exists(marker)) return std::size_t(count);
    fs::remove_all(dir);
    fs::create_directories(dir);
    static const std::uint16_t kTurns[] = {6, 8, 3, 6, 5, 7, 2, 4};
    for (int i = 0; i < count; ++i) {
        const auto* size = kCameraSizes[i % 4];
        const auto pic = synth_picture(size[0], size[1], 900 + std::uint32_t(i));
        write_bytes(dir / ("IMG_" + std::to_string(2000 + i) + ".jpg"),
                    with_orientation(encode_jpeg(pic, 90), kTurns[i % 8]));
    }
    std::ofstream(marker) << count;
    return std::size_t(count);
}

// Makes the set in `dir` unless a complete one is there; answers the number of files.
inline std::size_t ensure_photo_set(const fs::path& dir, const PhotoSetShape& shape) {
    const auto marker = dir / ".complete";
    const std::size_t total = std::size_t(shape.originals) * 5 + shape.pngs + shape.heics + shape.raws;
    if (fs::exists(marker)) return total;
    fs::remove_all(dir);
    for (int i = 0; i < shape.originals; ++i) {
        const auto* size = kCameraSizes[i % 4];
        const auto folder = dir / ("roll" + std::to_string(i / 12)) / ("day" + std::to_string(i % 3));
        fs::create_directories(folder);
        const auto name = "IMG_" + std::to_string(1000 + i);
        const auto pic = synth_picture(size[0], size[1], std::uint32_t(i));
        write_bytes(folder / (name + ".jpg"), encode_jpeg(pic, 90));
        write_bytes(folder / (name + "_q60.jpg"), encode_jpeg(pic, 60));
        write_bytes(folder / (name + "_small.jpg"),
                    encode_jpeg(photo::resize_triangle(pic, size[0] / 2, size[1] / 2), 90));
        write_bytes(folder / (name + "_turned.jpg"), encode_jpeg(photo::rotate90(pic), 90));
        write_bytes(folder / (name + "_blurred.jpg"), encode_jpeg(box_blur(pic, 6), 90));
    }
    const auto other = dir / "other";
    fs::create_directories(other);
    for (int i = 0; i < shape.pngs; ++i)
        write_png(other / ("scan" + std::to_string(i) + ".png"),
                  synth_picture(2000, 1500, 500 + std::uint32_t(i)));
    for (int i = 0; i < shape.heics; ++i)
        write_heic(other / ("phone" + std::to_string(i) + ".heic"),
                   synth_picture(1600, 1200, 600 + std::uint32_t(i)));
    for (int i = 0; i < shape.raws; ++i) {
        const auto preview = encode_jpeg(synth_picture(3000, 2000, 700 + std::uint32_t(i)), 92);
        write_bytes(other / ("DSC" + std::to_string(i) + ".dng"), raw_like(preview, 3000, 2000));
    }
    std::ofstream(marker) << total;
    return total;
}

}  // namespace pelvor::bench
