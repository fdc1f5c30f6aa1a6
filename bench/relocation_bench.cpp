// Opening a project whose photos were all renamed and all have one size: 400 photo files of
// PELVOR_BENCH_RELOCATION_KIB each (default 4096), each found again by its content under the
// folder the user names.
//
// Baseline, measured in the same process: reading and hashing each of the files once, the least
// work that finding them by content can do. "x_baseline" is the import's time over the
// baseline's; "hashed" is how many files the import read through (one per file).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "format/container.hpp"
#include "portable/import_project.hpp"
#include "project_file.hpp"
#include "ratio_reporter.hpp"
#include "scan/hashing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelvor;

constexpr int kPhotos = 400;

std::uint64_t photo_bytes() {
    if (const char* kib = std::getenv("PELVOR_BENCH_RELOCATION_KIB"))
        return std::strtoull(kib, nullptr, 10) * 1024;
    return std::uint64_t{4096} * 1024;
}

struct RenamedSet {
    fs::path photos;   // the search folder: every photo under a new name
    fs::path project;  // the project that knows them under their old names
    std::vector<fs::path> files;
};

// The photos (distinct bytes of one size, kept between runs while their size matches) and a
// project made by hand whose entries name them under their old names, each with its content hash.
const RenamedSet& renamed_set() {
    static RenamedSet set = [] {
        RenamedSet s;
        const fs::path dir = bench::bench_root() / "relocation";
        s.photos = dir / "photos";
        s.project = dir / "renamed.pelvor";
        fs::create_directories(s.photos);
        const std::uint64_t size = photo_bytes();
        format::Manifest m;
        m.name = "renamed";
        m.roots = {"/gone/Photos"};
        std::vector<std::uint64_t> block(size / 8 + 1);
        std::uint64_t x = 0x9E3779B97F4A7C15ULL;
        for (int i = 0; i < kPhotos; ++i) {
            const fs::path file = s.photos / ("renamed-" + std::to_string(kPhotos - i) + ".jpg");
            std::error_code ec;
            if (fs::file_size(file, ec) != size) {
                for (auto& w : block) {
                    x ^= x << 13;
                    x ^= x >> 7;
                    x ^= x << 17;
                    w = x;
                }
                std::ofstream(file, std::ios::binary | std::ios::trunc)
                    .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(size));
            }
            const auto digest = scan::sha256_file(file);
            if (!digest) throw std::runtime_error("cannot read " + file.string());
            format::Entry e;
            e.path = "p" + std::to_string(i) + ".jpg";
            e.size = size;
            e.sha = *digest;
            m.entries.push_back(std::move(e));
            s.files.push_back(file);
        }
        pelvor::bench::write_project_file(s.project, m);
        return s;
    }();
    return set;
}

void HashEachFileOnce(benchmark::State& state) {
    const auto& set = renamed_set();
    for (auto _ : state) {
        for (const auto& file : set.files) benchmark::DoNotOptimize(scan::sha256_file(file));
    }
    state.counters["files"] = kPhotos;
    state.counters["MiB_each"] = static_cast<double>(photo_bytes()) / (1 << 20);
}

void ImportRenamed(benchmark::State& state) {
    const auto& set = renamed_set();
    portable::ImportProbe probe;
    for (auto _ : state) {
        probe = {};
        const auto result = portable::import_job(set.project, std::nullopt, {.search = set.photos}, &probe);
        if (!result || result->relocated != kPhotos) {
            state.SkipWithError("the photos were not all found");
            return;
        }
    }
    state.counters["hashed"] = static_cast<double>(probe.hashed);
}

BENCHMARK(HashEachFileOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(ImportRenamed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    return pelvor::bench::run_with_ratio(argc, argv, "HashEachFileOnce", "ImportRenamed");
}
