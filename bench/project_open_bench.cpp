// Opening a findings-only project with a search folder that holds a copy of the scanned library,
// then the first regroup that shows it (threshold 28, with its embedding review when the model is
// beside the executable), as a user meets it: every photo of the copy is new to the scan cache,
// so each is proven by its picture, and the review compares the pictures of every similar group.
// Each run starts from empty per-user folders (no previews, no kept embeddings).
//
// Baseline, measured in the same process: measuring each photo of the copy once, side by side,
// as a scan does; the least work that proving every photo by its picture can do. "x_baseline" is
// the opening's time over the baseline's; "import_ms" and "regroup_ms" split the opening;
// "decoded" counts the photos the import decoded, "redecoded" those the review decoded again.
//
// PELVOR_BENCH_OPEN_PHOTOS sets the library's size (default 1200); the library, its copy, its scan
// and the project are made once under PELVOR_BENCH_DIR and reused while they are there.
#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "grouping/regroup.hpp"
#include "library_set.hpp"
#include "photo/analysis/analysis.hpp"
#include "photo/rendition/rendition.hpp"
#include "platform/folders.hpp"
#include "portable/export_project.hpp"
#include "portable/import_project.hpp"
#include "ratio_reporter.hpp"
#include "scan/scan_cache.hpp"
#include "scan/scan_job.hpp"
#include "util/emitter.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelvor;
using Clock = std::chrono::steady_clock;

std::size_t photo_count() {
    if (const char* n = std::getenv("PELVOR_BENCH_OPEN_PHOTOS")) return std::strtoull(n, nullptr, 10);
    return 1200;
}

platform::Folders folders_in(const fs::path& dir) {
    return {dir / "data", dir / "local", platform::executable_dir(), dir / "config"};
}

struct OpenSet {
    fs::path copy;     // the search folder: a copy of the scanned library
    fs::path project;  // findings only, exported from the library's scan
    fs::path state;    // the per-user folders of that scan (its scan cache)
    fs::path runs;     // each run's own per-user folders go below it
    std::vector<fs::path> files;
};

const OpenSet& open_set() {
    static OpenSet set = [] {
        const std::size_t n = photo_count();
        const fs::path dir = bench::bench_root() / ("project-open-" + std::to_string(n));
        OpenSet s{dir / "copy", dir / "library.pelvor", dir / "state", dir / "runs", {}};
        const fs::path library = dir / "library";
        bench::ensure_library(library, n);
        if (!fs::exists(s.project)) {
            ScanState state;
            Cancel cancel{false};
            NullEmitter events;
            const auto folders = folders_in(s.state);
            Env env{state, cancel, events, folders};
            if (!scan::scan_job(env, {library.string()})) throw std::runtime_error("the scan failed");
            const auto written =
                portable::export_job(state.records, state.roots, s.project.string(),
                                     portable::ExportMode::Project, 28, "bench", std::nullopt);
            if (!written) throw std::runtime_error(written.error());
        }
        if (!fs::exists(s.copy / ".complete")) {
            fs::remove_all(s.copy);
            fs::copy(library, s.copy, fs::copy_options::recursive);
        }
        for (std::size_t i = 0; i < n; ++i) s.files.push_back(bench::library_file(s.copy, i));
        fs::remove_all(s.runs);
        return s;
    }();
    return set;
}

void MeasureEachPhotoOnce(benchmark::State& state) {
    const auto& set = open_set();
    for (auto _ : state) {
        tbb::parallel_for(std::size_t{0}, set.files.size(), [&](std::size_t i) {
            benchmark::DoNotOptimize(photo::measure_photo(set.files[i]));
        });
    }
    state.counters["photos"] = static_cast<double>(set.files.size());
}

void OpenAndRegroup(benchmark::State& state) {
    const auto& set = open_set();
    double import_ms = 0, regroup_ms = 0, decoded = 0, redecoded = 0;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir = set.runs / std::to_string(run++);
        const auto folders = folders_in(dir);
        ScanState scan;
        Cancel cancel{false};
        NullEmitter events;
        Env env{scan, cancel, events, folders};
        portable::ImportFolders given{.search = set.copy,
                                      .previews = photo::previews_dir(folders),
                                      .walk = scan::WalkRule::of(folders),
                                      .scan_cache = scan::scan_cache_file(folders_in(set.state))};
        portable::ImportProbe probe;
        state.ResumeTiming();

        const auto start = Clock::now();
        auto opened = portable::import_job(set.project, std::nullopt, given, &probe);
        if (!opened || opened->missing != 0) {
            state.SkipWithError("the photos were not all found");
            return;
        }
        scan.records = std::move(opened->records);
        const auto imported = Clock::now();
        const auto previews_before = std::distance(fs::directory_iterator(*given.previews), {});
        benchmark::DoNotOptimize(grouping::regroup_job(28, std::nullopt, true, env));
        const auto done = Clock::now();

        state.PauseTiming();
        import_ms += std::chrono::duration<double, std::milli>(imported - start).count();
        regroup_ms += std::chrono::duration<double, std::milli>(done - imported).count();
        decoded += static_cast<double>(probe.decoded);
        redecoded +=
            static_cast<double>(std::distance(fs::directory_iterator(*given.previews), {}) - previews_before);
        fs::remove_all(dir);
        state.ResumeTiming();
    }
    const double runs = std::max(1, run);
    state.counters["import_ms"] = import_ms / runs;
    state.counters["regroup_ms"] = regroup_ms / runs;
    state.counters["decoded"] = decoded / runs;
    state.counters["redecoded"] = redecoded / runs;
}

BENCHMARK(MeasureEachPhotoOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(OpenAndRegroup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    return pelvor::bench::run_with_ratio(argc, argv, "MeasureEachPhotoOnce", "OpenAndRegroup");
}
