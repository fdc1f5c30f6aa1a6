// Hostile photo files against baselines measured in the same run:
//   the embedded-picture search over crafted RAW-named files of 1 and 4 MiB (JPEG starts and
//   comment markers repeated, nested starts, stray bytes) and over a RAW-like file holding a
//   real preview, each against one SHA-256 pass over the same bytes (what the scan's hashing
//   phase pays for them anyway). A search that grows faster than the file shows as a ratio that
//   grows with the size.
//   a scan with eight workers of 80 files of a few dozen to a few hundred bytes that declare
//   huge pictures (PNG without data, GIF screens with one pixel, cut TIFF strips, cut WebP, HEIC
//   grids of empty tiles), 16 of each kind, against a scan of 80 small ordinary JPEGs (goal:
//   under 10 s, whatever the baseline);
//   a scan with eight workers of 1,000 JPEGs of 161 bytes whose headers declare a grey 15500 x
//   15500 picture and whose data stops a few blocks in (copies cut short), against a scan of
//   1,000 whole JPEGs of 16 x 16 (goal: under 5 s, whatever the baseline);
//   the peak memory of a scan with eight workers of real 20000 x 20000 pictures (complete,
//   compressed files) and of other large ones, in a process of its own (goal:
//   under 1.5 GiB);
//   the same with four 16-bit RGB TIFFs (uncompressed) and four 16-bit RGB PNGs, each just within
//   the decoders' sample limit, the PNGs flat (small files) or noise (files as large as their
//   samples) (goal: under 1.5 GiB);
//   the same with sixteen pictures near the limit as cameras and editors write them (16-bit TIFF
//   and PNG, a bitmap, progressive JPEGs at 4:2:0 and 4:4:4, a JPEG turned by its EXIF
//   orientation, an RGBA PNG and a WebP, two of each), with eight workers and with one (goal:
//   under 1.5 GiB; every one of them measured).
// Environment: PELVOR_BENCH_DIR (where the files are kept; bench/bench_folder.hpp).
#include <benchmark/benchmark.h>
#include <png.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_folder.hpp"
#include "child_peak.hpp"
#include "photo/formats/raw.hpp"
#include "photo_set.hpp"
#include "scan/scan_job.hpp"
#include "support/hostile_photos.hpp"
#include "util/sha256.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// FF D8 FF FE 00 06 00 00 repeated: every unit starts a JPEG whose comment runs into the next.
Bytes repeated_comments(std::size_t size) {
    static constexpr std::uint8_t kUnit[] = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x06, 0x00, 0x00};
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = kUnit[i % 8];
    return b;
}

// Starts whose comments jump far ahead into a long run of stray zero bytes.
Bytes starts_into_stray_bytes(std::size_t size) {
    Bytes b(size, 0);
    const std::size_t starts = size / 2 / 6;
    for (std::size_t k = 0; k < starts; ++k) {
        const std::size_t at = 6 * k;
        const std::size_t skip = size / 2 - at + k;  // lands at a different place in the zeros each time
        const std::size_t length = std::min<std::size_t>(skip, 0xFFFF);
        b[at] = 0xFF, b[at + 1] = 0xD8, b[at + 2] = 0xFF, b[at + 3] = 0xFE;
        b[at + 4] = static_cast<std::uint8_t>(length >> 8), b[at + 5] = static_cast<std::uint8_t>(length);
    }
    return b;
}

// A little-endian TIFF header and sensor-like noise, then a real 1600 x 1200 JPEG preview.
Bytes raw_with_preview() {
    const int w = 1600, h = 1200;
    Bytes px(std::size_t{w} * h * 3);
    std::uint32_t seed = 7;
    for (auto& v : px) v = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    tjhandle t = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(t, px.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 85, 0);
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8 << 20; ++i)
        b.push_back(static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24));
    b.insert(b.end(), out, out + size);
    tjFree(out);
    tjDestroy(t);
    return b;
}

void run(benchmark::State& state, const Bytes& file) {
    double search = 0, hash = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(pelvor::util::sha256(file));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(pelvor::photo::find_embedded_preview(file));
        auto t2 = Clock::now();
        hash += std::chrono::duration<double>(t1 - t0).count();
        search += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["MiB"] = static_cast<double>(file.size()) / (1 << 20);
    state.counters["search_ms"] = 1000 * search / static_cast<double>(state.iterations());
    state.counters["ratio"] = search / hash;
}

void RepeatedComments1MiB(benchmark::State& s) { run(s, repeated_comments(1 << 20)); }
void RepeatedComments4MiB(benchmark::State& s) { run(s, repeated_comments(4 << 20)); }
void StrayBytes1MiB(benchmark::State& s) { run(s, starts_into_stray_bytes(1 << 20)); }
void StrayBytes4MiB(benchmark::State& s) { run(s, starts_into_stray_bytes(4 << 20)); }
void RealPreview(benchmark::State& s) {
    static const Bytes file = raw_with_preview();
    run(s, file);
}

// --- Scans of hostile folders ---------------------------------------------------------------

namespace fs = std::filesystem;
using namespace pelvor;
namespace hostile = pelvor::test::hostile;

constexpr int kThreads = 8;

void write_file(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// 16 files of each kind (tests/support/hostile_photos.hpp), all of them or one kind.
const fs::path& hostile_dir(const std::string& kind) {
    static std::map<std::string, fs::path> dirs;
    auto& dir = dirs[kind];
    if (dir.empty()) {
        dir = bench::bench_root() / ("hostile-v1-" + kind);
        fs::remove_all(dir);
        for (const auto& [name, bytes] : hostile::hostile_set(16))
            if (kind == "all" || name.starts_with(kind + "/")) write_file(dir / name, bytes);
    }
    return dir;
}

// 80 ordinary photos of 1024 x 768, the same every run.
const fs::path& ordinary_dir() {
    static const fs::path dir = [] {
        const auto d = bench::bench_root() / "ordinary-v1";
        if (!fs::exists(d / "done")) {
            for (std::uint32_t i = 0; i < 80; ++i)
                bench::write_bytes((fs::create_directories(d), d / ("p" + std::to_string(i) + ".jpg")),
                                   bench::encode_jpeg(bench::synth_picture(1024, 768, i + 1), 85));
            std::ofstream(d / "done") << "";
        }
        return d;
    }();
    return dir;
}

// One first scan of `folder` with eight workers and a cache folder of its own: its seconds.
double scan_seconds(const fs::path& folder, int threads = kThreads, std::size_t* unmeasured = nullptr) {
    ScanState state;
    Cancel cancel{false};
    NullEmitter events;
    platform::Folders folders;
    folders.local_data = bench::bench_root() / "local-hostile";
    // The models beside the program, as the program has them, when they are there.
    folders.resources = fs::read_symlink("/proc/self/exe").parent_path();
    fs::remove_all(*folders.local_data);
    Env env{state, cancel, events, folders};
    tbb::task_arena arena(threads);
    const auto t0 = Clock::now();
    const auto n = arena.execute([&] { return scan::scan_job(env, {folder.string()}); });
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!n) throw std::runtime_error(n.error());
    if (unmeasured)
        *unmeasured = static_cast<std::size_t>(
            std::ranges::count_if(state.records, [](const photo::Record& r) { return !r.photo.blur; }));
    return seconds;
}

// Scans `baseline`, then `measured` (whose time is the iteration's), once an iteration: the mean
// seconds of each.
std::pair<double, double> timed_scans(benchmark::State& state, const fs::path& measured,
                                      const fs::path& baseline) {
    double measured_s = 0, baseline_s = 0;
    for (auto _ : state) {
        baseline_s += scan_seconds(baseline);
        const double s = scan_seconds(measured);
        measured_s += s;
        state.SetIterationTime(s);
    }
    const auto n = static_cast<double>(state.iterations());
    return {measured_s / n, baseline_s / n};
}

void HostileScan(benchmark::State& state, const std::string& kind) {
    const auto [hostile_s, ordinary_s] = timed_scans(state, hostile_dir(kind), ordinary_dir());
    state.counters["hostile_s"] = hostile_s;
    state.counters["ordinary80_s"] = ordinary_s;
    state.counters["ratio"] = hostile_s / ordinary_s;
}

// --- Cut JPEGs declaring huge pictures --------------------------------------------------------

// 1,000 files made by `make`, the same every run.
const fs::path& jpeg_dir(const std::string& name, const std::function<Bytes(int)>& make) {
    static std::map<std::string, fs::path> dirs;
    auto& dir = dirs[name];
    if (dir.empty()) {
        dir = bench::bench_root() / name;
        if (!fs::exists(dir / "done")) {
            fs::remove_all(dir);
            for (int i = 0; i < 1000; ++i)
                write_file(dir / "photos" / ("p" + std::to_string(i) + ".jpg"), make(i));
            std::ofstream(dir / "done") << "";
        }
        dir /= "photos";
    }
    return dir;
}

void CutJpegScan(benchmark::State& state) {
    const auto& cut = jpeg_dir("cut-jpeg-v1", [](int) { return hostile::jpeg_cut(15500); });
    const auto& whole = jpeg_dir("small-jpeg-v1", [](int i) {
        return bench::encode_jpeg(bench::synth_picture(16, 16, static_cast<std::uint32_t>(i) + 1), 85);
    });
    const auto [cut_s, whole_s] = timed_scans(state, cut, whole);
    state.counters["cut1000_s"] = cut_s;
    state.counters["whole1000_s"] = whole_s;
    state.counters["ratio"] = cut_s / whole_s;
    state.counters["goal_s"] = 5;
}

// --- Peak memory with real 20000 x 20000 pictures ----------------------------------------------

// A complete PNG of width x height at `depth` bits a sample, compressed at `level`, whose rows
// `fill` writes (each called with the row to fill, in order).
void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height, int depth, int colour_type,
               int level, const std::function<void(std::vector<std::uint8_t>&)>& fill) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png writing failed");
    png_init_io(png, f);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, width, height, depth, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t channels = colour_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                 : colour_type == PNG_COLOR_TYPE_RGB     ? 3
                                                                         : 1;
    std::vector<std::uint8_t> row(std::size_t{width} * channels * (depth / 8));
    for (std::uint32_t y = 0; y < height; ++y) {
        fill(row);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// A complete PNG of width x height (grey unless told), all one shade: a few hundred kilobytes.
void write_flat_png(const fs::path& path, std::uint32_t width, std::uint32_t height,
                    int colour_type = PNG_COLOR_TYPE_GRAY) {
    write_png(path, width, height, 8, colour_type, 9,
              [](std::vector<std::uint8_t>& row) { std::fill(row.begin(), row.end(), 90); });
}

// A complete grey TIFF of width x height in Deflate strips, all one shade.
void write_flat_tiff(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 256);
    std::vector<std::uint8_t> row(width, 140);
    for (std::uint32_t y = 0; y < height; ++y) TIFFWriteScanline(t, row.data(), y, 0);
    TIFFClose(t);
}

// A complete grey JPEG of width x height, all one shade.
void write_flat_jpeg(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> grey(std::size_t{width} * height, 200);
    tjhandle h = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(h, grey.data(), static_cast<int>(width), 0, static_cast<int>(height),
                               TJPF_GRAY, &buf, &size, TJSAMP_GRAY, 80, 0);
    if (rc == 0) bench::write_bytes(path, std::vector<std::uint8_t>(buf, buf + size));
    tjFree(buf);
    tjDestroy(h);
    if (rc != 0) throw std::runtime_error("jpeg encoding failed");
}

// Three of each of the grey 20000 x 20000 kinds above (400 megapixels, within the decoders'
// sample limit: each is measured, several waiting for the memory set aside for pictures), a grey
// 15000 x 15000 and an RGB 13000 x 13000 PNG.
const fs::path& bombs_dir() {
    static const fs::path dir = [] {
        const auto d = bench::bench_root() / "bombs-v2";
        if (!fs::exists(d / "done")) {
            fs::create_directories(d / "photos");
            for (int i = 0; i < 3; ++i) {
                const auto n = std::to_string(i);
                write_flat_png(d / "photos" / ("bomb" + n + ".png"), 20000, 20000);
                write_flat_tiff(d / "photos" / ("bomb" + n + ".tif"), 20000, 20000);
                write_flat_jpeg(d / "photos" / ("bomb" + n + ".jpg"), 20000, 20000);
            }
            write_flat_png(d / "photos" / "largest-grey.png", 15000, 15000);
            write_flat_png(d / "photos" / "largest-rgb.png", 13000, 13000, PNG_COLOR_TYPE_RGB);
            std::ofstream(d / "done") << "";
        }
        return d;
    }();
    return dir;
}

// --- Peak memory with pictures at the sample limit --------------------------------------------

// The side of the largest square 16-bit RGB picture within the decoders' 512 MiB sample limit.
constexpr std::uint32_t kNearLimitSide = 9459;
static_assert(std::uint64_t{kNearLimitSide} * kNearLimitSide * 6 <= 512ull << 20 &&
              std::uint64_t{kNearLimitSide + 1} * (kNearLimitSide + 1) * 6 > 512ull << 20);

// A 16-bit RGB picture of width x height, stored without compression in strips of libtiff's usual
// size: a file of as many bytes as its samples. A gradient, as its bytes cost the same whatever
// they are.
void write_wide_tiff(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    std::vector<std::uint16_t> row(std::size_t{width} * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < row.size(); ++x) row[x] = static_cast<std::uint16_t>(x * 7 + y * 3);
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFClose(t);
}

// A 16-bit RGB PNG of side x side: all one shade (a small file), or noise (a file as large as
// its samples, as a photograph's nearly is).
void write_wide_png(const fs::path& path, std::uint32_t side, bool noise) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png writing failed");
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, side, side, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(std::size_t{side} * 6, 0x5a);
    std::uint32_t seed = 11;
    for (std::uint32_t y = 0; y < side; ++y) {
        if (noise)
            for (auto& v : row) v = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Four of each, every one just within the sample limit; the PNGs flat or noise.
fs::path near_limit_dir(bool noisy_png) {
    const auto d = bench::bench_root() / (noisy_png ? "near-limit-noise-v1" : "near-limit-v1");
    if (!fs::exists(d / "done")) {
        fs::create_directories(d / "photos");
        for (int i = 0; i < 4; ++i) {
            const auto n = std::to_string(i);
            write_wide_tiff(d / "photos" / ("wide" + n + ".tif"), kNearLimitSide, kNearLimitSide);
            write_wide_png(d / "photos" / ("wide" + n + ".png"), kNearLimitSide, noisy_png);
        }
        std::ofstream(d / "done") << "";
    }
    return d / "photos";
}

// --- Peak memory with a mix of pictures near the sample limit ----------------------------------

// Each side is the largest of its aspect within the sample limit for its samples.
constexpr std::uint32_t kWideW = 9400, kWideH = 9500;  // 16-bit RGB: 6 bytes a pixel
constexpr std::uint32_t kRgbW = 13000, kRgbH = 13700;  // 8-bit RGB: 3 bytes a pixel
constexpr std::uint32_t kRgbaSide = 11585;             // 8-bit RGBA: 4 bytes a pixel
static_assert(std::uint64_t{kWideW} * kWideH * 6 <= 512ull << 20);
static_assert(std::uint64_t{kRgbW} * kRgbH * 3 <= 512ull << 20);
static_assert(std::uint64_t{kRgbaSide} * kRgbaSide * 4 <= 512ull << 20);

// A PNG of width x height, 16-bit RGB or 8-bit RGBA, of noise: a file nearly as large as its samples.
void write_noise_png(const fs::path& path, std::uint32_t width, std::uint32_t height, int depth,
                     int colour_type) {
    std::uint32_t seed = 11;
    write_png(path, width, height, depth, colour_type, 1, [&](std::vector<std::uint8_t>& row) {
        for (auto& v : row) v = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    });
}

// A 24-bit bitmap of width x height (rows bottom-up, each padded to 4 bytes) of a photo-like scene.
void write_bmp(const fs::path& path, const photo::Picture& rgb) {
    const std::uint32_t w = rgb.width, h = rgb.height;
    const std::uint32_t stride = (w * 3 + 3) / 4 * 4;
    const std::uint64_t data = std::uint64_t{stride} * h;
    Bytes head(54, 0);
    const auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) head[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    head[0] = 'B', head[1] = 'M';
    put(2, static_cast<std::uint32_t>(54 + data), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, w, 4);
    put(22, h, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, static_cast<std::uint32_t>(data), 4);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), 54);
    std::vector<char> row(stride, 0);
    for (std::uint32_t y = h; y-- > 0;) {
        const std::uint8_t* px = rgb.px8.data() + std::size_t{y} * w * 3;
        for (std::uint32_t x = 0; x < w; ++x) {
            row[3 * x] = static_cast<char>(px[3 * x + 2]);
            row[3 * x + 1] = static_cast<char>(px[3 * x + 1]);
            row[3 * x + 2] = static_cast<char>(px[3 * x]);
        }
        out.write(row.data(), stride);
    }
}

// The scene with heavy grain, as of a small sensor at a high ISO: its JPEG files are large (about
// a byte a pixel), as such a photo's are.
photo::Picture grainy(photo::Picture p) {
    std::uint32_t seed = 5;
    for (auto& v : p.px8) {
        const int grain = static_cast<int>((seed = seed * 1664525u + 1013904223u) >> 26) - 32;
        v = static_cast<std::uint8_t>(std::clamp(v + grain, 0, 255));
    }
    return p;
}

// The scene as a JPEG: progressive or not, with the sampling given.
Bytes scene_jpeg(const photo::Picture& rgb, int sampling, bool progressive) {
    return bench::encode_jpeg(rgb, 90, sampling, progressive ? TJFLAG_PROGRESSIVE : 0);
}

// Sixteen pictures, each just within the decoders' sample limit and each a file as a camera or an
// editor writes it, two of each: 16-bit RGB TIFF and PNG of 9400 x 9500; a bitmap and progressive
// JPEGs at 4:2:0 and 4:4:4 of 13000 x 13700; a JPEG of 13000 x 13700 stored on its side with an
// EXIF orientation that stands it upright; an 8-bit RGBA PNG of 11585 x 11585; a WebP of 13000 x 13700.
const fs::path& near_limit_mix_dir() {
    static const fs::path dir = [] {
        const auto d = bench::bench_root() / "near-limit-mix-v2";
        const auto photos = d / "photos";
        if (!fs::exists(d / "done")) {
            fs::remove_all(d);
            fs::create_directories(photos);
            for (int i = 0; i < 2; ++i) {
                const auto n = std::to_string(i);
                write_wide_tiff(photos / ("wide" + n + ".tif"), kWideW, kWideH);
                write_noise_png(photos / ("wide" + n + ".png"), kWideW, kWideH, 16, PNG_COLOR_TYPE_RGB);
                write_noise_png(photos / ("alpha" + n + ".png"), kRgbaSide, kRgbaSide, 8,
                                PNG_COLOR_TYPE_RGB_ALPHA);
                const photo::Picture scene = grainy(bench::synth_picture(kRgbW, kRgbH, 40 + i));
                write_bmp(photos / ("scene" + n + ".bmp"), scene);
                bench::write_bytes(photos / ("progressive420-" + n + ".jpg"),
                                   scene_jpeg(scene, TJSAMP_420, true));
                bench::write_bytes(photos / ("progressive444-" + n + ".jpg"),
                                   scene_jpeg(scene, TJSAMP_444, true));
                bench::write_bytes(photos / ("webp" + n + ".webp"), [&] {
                    std::uint8_t* out = nullptr;
                    const std::size_t size = WebPEncodeRGB(scene.px8.data(), static_cast<int>(scene.width),
                                                           static_cast<int>(scene.height),
                                                           static_cast<int>(scene.width * 3), 80, &out);
                    Bytes b(out, out + size);
                    WebPFree(out);
                    if (size == 0) throw std::runtime_error("webp encoding failed");
                    return b;
                }());
                // Stored as the sensor saw it (13700 wide), stood upright by a quarter turn.
                const photo::Picture side = photo::rotate270(scene);
                bench::write_bytes(photos / ("turned" + n + ".jpg"),
                                   bench::with_orientation(scene_jpeg(side, TJSAMP_420, false), 6));
            }
            std::ofstream(d / "done") << "";
        }
        return photos;
    }();
    return dir;
}

constexpr const char* kBombChild = "--bomb-scan-peak";

// In the child process: one scan of `folder` with `threads` workers, then the process's peak
// resident memory.
int bomb_scan_child(const fs::path& folder, int threads = kThreads) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                              static_cast<std::size_t>(threads));
    std::size_t unmeasured = 0;
    scan_seconds(folder, threads, &unmeasured);
    std::printf("unmeasured: %zu\n", unmeasured);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) std::printf("%s\n", line.c_str());
    return 0;
}

void ScanPeakMemory(benchmark::State& state, const fs::path& folder, int threads = kThreads) {
    std::optional<double> peak_mib;
    std::optional<long> unmeasured;
    for (auto _ : state)
        peak_mib = pelvor::bench::child_peak_mib(
            std::string(kBombChild) + " '" + folder.string() + "' " + std::to_string(threads), &unmeasured);
    if (!peak_mib) {
        state.SkipWithError("the scan in the child process failed");
        return;
    }
    state.counters["peak_MiB"] = *peak_mib;
    if (unmeasured) state.counters["unmeasured"] = static_cast<double>(*unmeasured);
    state.counters["goal_MiB"] = 1536;
}

void BombScanPeakMemory(benchmark::State& state) { ScanPeakMemory(state, bombs_dir() / "photos"); }
void NearLimitScanPeakMemory(benchmark::State& state) { ScanPeakMemory(state, near_limit_dir(false)); }
void NearLimitNoiseScanPeakMemory(benchmark::State& state) { ScanPeakMemory(state, near_limit_dir(true)); }
// Every one of the sixteen is measured: none is refused for memory.
void NearLimitMixScanPeakMemory(benchmark::State& state) {
    ScanPeakMemory(state, near_limit_mix_dir(), static_cast<int>(state.range(0)));
}

}  // namespace

BENCHMARK(RepeatedComments1MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(RepeatedComments4MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(StrayBytes1MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(StrayBytes4MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(RealPreview)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(HostileScan, all80, std::string("all"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(HostileScan, png16, std::string("png"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(HostileScan, gif16, std::string("gif"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(HostileScan, tiff16, std::string("tiff"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(HostileScan, webp16, std::string("webp"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(HostileScan, heic16, std::string("heic"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(CutJpegScan)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BombScanPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(NearLimitScanPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(NearLimitNoiseScanPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(NearLimitMixScanPeakMemory)
    ->ArgName("workers")
    ->Arg(8)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == kBombChild)
        return bomb_scan_child(argv[2], std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
