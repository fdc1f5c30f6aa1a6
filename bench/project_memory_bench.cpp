// Peak resident memory of exporting and importing an "originals" project of 2 GiB, plain and
// sealed, against a baseline in the same run: reading the same photo files once through. Each
// measure runs in a child process of its own, whose peak the kernel reports when it ends; the
// goal is a peak under 512 MiB whatever the project's size.
// Environment: PELVOR_BENCH_DIR (where the photos and projects are kept for later runs; without
// it, a folder of this run's own: bench/bench_folder.hpp; needs about three times the project's
// size free), PELVOR_BENCH_PROJECT_MIB (the photos' total size, default 2048).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>

#include "bench_folder.hpp"
#include "portable/export_project.hpp"
#include "portable/import_project.hpp"
#include "scan/hashing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelvor;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kPhotoMiB = 32;

fs::path bench_dir() { return bench::bench_root() / "project-memory"; }

std::uint64_t total_mib() {
    if (const char* n = std::getenv("PELVOR_BENCH_PROJECT_MIB")) return std::strtoull(n, nullptr, 10);
    return 2048;
}

struct PhotoSet {
    fs::path root;
    std::vector<photo::Record> records;
};

// Photo files of incompressible bytes (kept between runs while their sizes match), each with a
// small thumbnail, and the records a scan would hold for them.
const PhotoSet& photo_set() {
    static const PhotoSet set = [] {
        PhotoSet s;
        s.root = bench_dir() / "photos";
        fs::create_directories(s.root / "thumbs");
        const std::uint64_t count = std::max<std::uint64_t>(1, total_mib() / kPhotoMiB);
        std::vector<std::uint64_t> block(kMiB / 8);
        std::uint64_t x = 0x9E3779B97F4A7C15ULL;
        for (std::uint64_t i = 0; i < count; ++i) {
            const fs::path file = s.root / ("photo-" + std::to_string(i) + ".jpg");
            const fs::path thumb = s.root / "thumbs" / ("photo-" + std::to_string(i) + ".jpg");
            std::error_code ec;
            if (fs::file_size(file, ec) != kPhotoMiB * kMiB) {
                std::ofstream out(file, std::ios::binary | std::ios::trunc);
                for (std::uint64_t m = 0; m < kPhotoMiB; ++m) {
                    for (auto& w : block) {
                        x ^= x << 13;
                        x ^= x >> 7;
                        x ^= x << 17;
                        w = x;
                    }
                    out.write(reinterpret_cast<const char*>(block.data()),
                              static_cast<std::streamsize>(kMiB));
                }
                std::ofstream(thumb, std::ios::binary) << std::string(24000, static_cast<char>('a' + i % 26));
            }
            photo::Record r;
            r.photo.path = file.string();
            r.photo.name = file.filename().string();
            r.photo.size = kPhotoMiB * kMiB;
            r.photo.width = 6000;
            r.photo.height = 4000;
            r.photo.preview = file.string();
            r.photo.thumb = thumb.string();
            r.photo.format = "jpeg";
            s.records.push_back(std::move(r));
        }
        std::cerr << "photos: " << s.root << " (" << count << " x " << kPhotoMiB << " MiB)\n";
        return s;
    }();
    return set;
}

fs::path project_file(bool sealed) { return bench_dir() / (sealed ? "sealed.pelvor" : "plain.pelvor"); }
fs::path restore_dir() { return bench_dir() / "restore"; }
constexpr const char* kPassword = "correct horse battery staple";

// Runs `work` in a child process; answers its peak resident set in MiB, or -1 when it failed.
double peak_in_child(const std::function<bool()>& work) {
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = ::fork();
    if (pid == 0) _exit(work() ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // the kernel counts KiB
}

bool export_project(bool sealed) {
    const auto& set = photo_set();
    std::optional<util::Secret> password;
    if (sealed) password.emplace(kPassword);
    auto done = portable::export_job(set.records, {set.root.string()}, project_file(sealed).string(),
                                     portable::ExportMode::Originals, 10, "Memory", std::move(password));
    if (!done) std::cerr << "export: " << done.error() << "\n";
    return done.has_value();
}

bool import_project(bool sealed) {
    std::optional<util::Secret> password;
    if (sealed) password.emplace(kPassword);
    const auto previews = bench_dir() / "previews";
    fs::create_directories(previews);
    auto done = portable::import_job(project_file(sealed), std::move(password),
                                     {.restore = restore_dir(), .previews = previews});
    if (!done) std::cerr << "import: " << done.error() << "\n";
    return done && done->restored == photo_set().records.size();
}

double baseline_mib = 0;

void report(benchmark::State& state, double peak) {
    if (peak < 0) {
        state.SkipWithError("the child process failed");
        return;
    }
    state.counters["peak_MiB"] = peak;
    if (baseline_mib > 0) state.counters["x_baseline"] = peak / baseline_mib;
}

// Reading every photo once through: what a process of this size holds anyway.
void ReadPhotosOnce(benchmark::State& state) {
    photo_set();
    double peak = -1;
    for (auto _ : state) {
        peak = peak_in_child([] {
            for (const auto& r : photo_set().records)
                if (!scan::sha256_file(r.photo.path)) return false;
            return true;
        });
    }
    baseline_mib = peak;
    report(state, peak);
}
BENCHMARK(ReadPhotosOnce)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void ExportOriginals(benchmark::State& state) {
    const bool sealed = state.range(0) != 0;
    photo_set();
    double peak = -1;
    for (auto _ : state) peak = peak_in_child([&] { return export_project(sealed); });
    report(state, peak);
    std::error_code ec;
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(project_file(sealed), ec)) / kMiB;
}
BENCHMARK(ExportOriginals)
    ->ArgName("sealed")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void ImportOriginals(benchmark::State& state) {
    const bool sealed = state.range(0) != 0;
    photo_set();
    if (!fs::exists(project_file(sealed)) && peak_in_child([&] { return export_project(sealed); }) < 0) {
        state.SkipWithError("the project could not be exported");
        return;
    }
    double peak = -1;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(restore_dir());
        state.ResumeTiming();
        peak = peak_in_child([&] { return import_project(sealed); });
    }
    report(state, peak);
    // The restored copies and the project are not kept: they are as large as the photos.
    fs::remove_all(restore_dir());
    fs::remove(project_file(sealed));
}
BENCHMARK(ImportOriginals)
    ->ArgName("sealed")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
