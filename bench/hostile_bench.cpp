// Hostile photo files against baselines measured in the same run:
//   the embedded-picture search over crafted RAW-named files of 1 and 4 MiB (JPEG starts and
//   comment markers repeated, nested starts, stray bytes) and over a RAW-like file holding a
//   real preview, each against one SHA-256 pass over the same bytes (what the scan's hashing
//   phase pays for them anyway). A search that grows faster than the file shows as a ratio that
//   grows with the size.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <vector>

#include "photo/formats/raw.hpp"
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

}  // namespace

BENCHMARK(RepeatedComments1MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(RepeatedComments4MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(StrayBytes1MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(StrayBytes4MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(RealPreview)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

BENCHMARK_MAIN();
