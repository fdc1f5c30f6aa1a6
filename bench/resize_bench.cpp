// The triangle resize of a 24 MP RGB photo to the sizes a scan makes (the 9 x 9 and 128 x 128
// measures, the 320 thumbnail and the 1600 preview), against libjpeg-turbo's full decode of the
// same photo as a JPEG, measured in the same run. The closing lines give each resize as a share
// of that decode.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "photo/formats/decoders.hpp"
#include "photo/rendition/rendition.hpp"
#include "photo/resize.hpp"

namespace {

using pelvor::photo::Picture;
using pelvor::photo::PixelLayout;

constexpr std::uint32_t kWidth = 6000, kHeight = 4000;

// Smooth light with a little grain, as a photo has: not a worst or best case for the encoder.
const Picture& photo() {
    static const Picture p = [] {
        Picture q;
        q.width = kWidth;
        q.height = kHeight;
        q.layout = PixelLayout::RGB;
        q.px8.resize(std::size_t{kWidth} * kHeight * 3);
        std::mt19937 rng(1);
        std::uniform_int_distribution<int> grain(-6, 6);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const double u = double(x) / kWidth, v = double(y) / kHeight;
                const int base[3] = {int(120 + 90 * std::sin(6 * u + 2 * v)),
                                     int(110 + 80 * std::cos(4 * v - u)),
                                     int(100 + 70 * std::sin(3 * (u + v)))};
                for (int c = 0; c < 3; ++c) {
                    q.px8[(std::size_t{y} * kWidth + x) * 3 + c] =
                        std::uint8_t(std::clamp(base[c] + grain(rng), 0, 255));
                }
            }
        }
        return q;
    }();
    return p;
}

const std::vector<std::uint8_t>& photo_jpeg() {
    static const std::vector<std::uint8_t> j = *pelvor::photo::encode_jpeg(photo(), 90);
    return j;
}

void JpegDecode24MP(benchmark::State& state) {
    const auto& j = photo_jpeg();
    for (auto _ : state) benchmark::DoNotOptimize(pelvor::photo::decode_jpeg(j));
}
BENCHMARK(JpegDecode24MP)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void Resize24MP(benchmark::State& state) {
    const Picture& p = photo();
    const auto bound = static_cast<std::uint32_t>(state.range(0));
    const bool square = state.range(1) != 0;
    const auto [w, h] = square ? std::pair{bound, bound} : pelvor::photo::fit_size(p.width, p.height, bound);
    for (auto _ : state) benchmark::DoNotOptimize(pelvor::photo::resize_triangle(p, w, h));
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(Resize24MP)
    ->ArgNames({"bound", "square"})
    ->Args({9, 1})
    ->Args({128, 1})
    ->Args({320, 0})
    ->Args({1600, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// Prints the usual table, then every result as a multiple of the decode's time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto base = times_.find("JpegDecode24MP/min_time:1.000");
        if (base == times_.end() || base->second <= 0) return;
        std::printf("\nshare of a full 24 MP JPEG decode (%.1f ms):\n", base->second);
        for (const auto& [name, t] : times_) {
            if (name != base->first)
                std::printf("  %-50s %8.2f ms  %.3f\n", name.c_str(), t, t / base->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    photo_jpeg();  // build the inputs before any timing
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
