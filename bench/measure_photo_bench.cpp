// measure_photo on a 24 MP JPEG, one thread, against the bare libjpeg-turbo decode of the same
// file in the same run.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "bench_folder.hpp"
#include "photo/analysis/analysis.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/measure/face_detector.hpp"
#include "photo/resize.hpp"
#include "platform/folders.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kWidth = 6000, kHeight = 4000;

// Smooth shapes, edges and grain at camera quality: about the size of a real 24 MP photo.
const fs::path& photo_file() {
    static const fs::path file = [] {
        std::vector<unsigned char> px(std::size_t{kWidth} * kHeight * 3);
        std::uint32_t seed = 1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int grain = static_cast<int>(seed >> 28);
                const bool edge = ((x / 400) + (y / 300)) % 2 == 0;
                unsigned char* p = px.data() + (std::size_t{static_cast<std::size_t>(y)} * kWidth + x) * 3;
                p[0] =
                    static_cast<unsigned char>(110 + 90 * std::sin(x / 300.0) * std::cos(y / 200.0) + grain);
                p[1] = static_cast<unsigned char>(120 + 70 * std::sin((x + y) / 500.0) + grain +
                                                  (edge ? 10 : 0));
                p[2] = static_cast<unsigned char>(100 + 60 * std::cos(x / 150.0) + grain);
            }
        tjhandle h = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(h, px.data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
        const fs::path f = pelvor::bench::bench_root() / "measure-bench.jpg";
        std::ofstream(f, std::ios::binary)
            .write(reinterpret_cast<const char*>(out), static_cast<std::streamsize>(size));
        tjFree(out);
        tjDestroy(h);
        return f;
    }();
    return file;
}

const pelvor::photo::FaceModel& face_model() {
    static const auto model = pelvor::photo::FaceModel::load(pelvor::platform::executable_dir());
    return model;
}

// Reading the file and decoding it to RGB: what measure_photo cannot do without. `fresh` decodes
// into a new buffer each time, as a decoder of a new photo must (and pays its page faults);
// otherwise one buffer serves every call, the decode's bare cost.
class BareDecode {
public:
    BareDecode() : h_(tjInitDecompress()), reused_(std::size_t{kWidth} * kHeight * 3) {}
    ~BareDecode() { tjDestroy(h_); }
    void operator()(const fs::path& file, bool fresh) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
        std::unique_ptr<unsigned char[]> own;
        if (fresh) own = std::make_unique_for_overwrite<unsigned char[]>(reused_.size());
        unsigned char* rgb = fresh ? own.get() : reused_.data();
        tjDecompress2(h_, bytes.data(), bytes.size(), rgb, kWidth, 0, kHeight, TJPF_RGB, TJFLAG_ACCURATEDCT);
        benchmark::DoNotOptimize(rgb);
    }

private:
    tjhandle h_;
    std::vector<unsigned char> reused_;
};

double seconds_of(const auto& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fastest run: on a shared machine the other runs measure the neighbours as well.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Each iteration times the bare decodes and then measure_photo, so all see the same machine
// load; ratios are taken between the fastest runs. "x_decode" is against the decode into a reused buffer
// (the strict figure), "x_fresh" against the decode into a new one. measure_photo keeps its scratch
// memory from one call to the next, as it does from photo to photo in a scan.
void measure(benchmark::State& state, const pelvor::photo::FaceModel& model) {
    const fs::path& file = photo_file();
    BareDecode decode;
    pelvor::photo::MeasureScratch scratch;
    std::vector<double> bare, fresh, measured;
    for (auto _ : state) {
        state.PauseTiming();
        bare.push_back(seconds_of([&] { decode(file, false); }));
        fresh.push_back(seconds_of([&] { decode(file, true); }));
        state.ResumeTiming();
        measured.push_back(seconds_of([&] {
            auto analysis = pelvor::photo::measure_photo(file, model, nullptr, &scratch);
            benchmark::DoNotOptimize(analysis);
        }));
    }
    state.counters["decode_ms"] = fastest(bare) * 1e3;
    state.counters["fresh_ms"] = fastest(fresh) * 1e3;
    state.counters["measure_ms"] = fastest(measured) * 1e3;
    state.counters["x_decode"] = fastest(measured) / fastest(bare);
    state.counters["x_fresh"] = fastest(measured) / fastest(fresh);
}

void BM_MeasurePhoto(benchmark::State& state) { measure(state, pelvor::photo::FaceModel{}); }

void BM_MeasurePhotoWithFaces(benchmark::State& state) {
    const auto& model = face_model();
    if (!model) {
        state.SkipWithError("no face model beside the benchmark");
        return;
    }
    measure(state, model);
}

// The detector alone on the photo's 640-wide fit, as measure_photo runs it: the face model's own
// share of measuring a photo. With several threads, all run on the one shared model as a scan does.
void BM_FaceDetector(benchmark::State& state) {
    using namespace pelvor::photo;
    static const auto fit = detector_fit(kWidth, kHeight);
    static const Picture fitted = [] {
        std::ifstream in(photo_file(), std::ios::binary);
        const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        const auto picture = decode_jpeg(bytes);
        return picture ? resize_triangle(*picture, fit.width, fit.height) : Picture{};
    }();
    if (!face_model() || fitted.empty()) {
        state.SkipWithError("no face model beside the benchmark");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(detect_faces_in_fit(fitted, fit, face_model()));
}

}  // namespace

BENCHMARK(BM_FaceDetector)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(8);
BENCHMARK(BM_MeasurePhoto)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_MeasurePhotoWithFaces)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK_MAIN();
