// Opening a project whose one root is spelt PELVOR_BENCH_SPELLINGS ways (default 1000: "trip",
// "./trip", "trip/", "././trip", ... below one full path), each spelling listing the same 24 MP
// photo without a content hash, so that only its picture can prove it.
//
// Baseline, measured in the same process: one decode of that photo, the least work the import
// can do. "x_baseline" is the import's time over the baseline's; "decoded" is how many times the
// import decoded a picture (one, whatever the spellings).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "format/container.hpp"
#include "photo/analysis/analysis.hpp"
#include "photo_set.hpp"
#include "portable/entry_values.hpp"
#include "portable/import_project.hpp"
#include "project_file.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelvor;

int spellings() {
    if (const char* n = std::getenv("PELVOR_BENCH_SPELLINGS")) return std::max(1, std::atoi(n));
    return 1000;
}

struct SpeltSet {
    fs::path photo;
    fs::path project;
};

const SpeltSet& spelt_set() {
    static SpeltSet set = [] {
        SpeltSet s;
        const fs::path dir = bench::bench_root() / "spelt";
        s.photo = dir / "Library" / "trip" / "a.jpg";
        s.project = dir / "spelt.pelvor";
        fs::create_directories(s.photo.parent_path());
        if (!fs::exists(s.photo))
            bench::write_bytes(s.photo, bench::encode_jpeg(bench::synth_picture(6000, 4000, 7), 90));
        const auto analysis = photo::measure_photo(s.photo);
        if (!analysis.phash || !analysis.dims) throw std::runtime_error("the photo does not decode");
        photo::Record r;
        r.photo.width = analysis.dims->first;
        r.photo.height = analysis.dims->second;
        format::Entry e;
        e.path = "a.jpg";
        e.size = fs::file_size(s.photo);
        e.phash = portable::phash_text(*analysis.phash);
        e.extra = portable::extra_item(r);
        format::Manifest m;
        m.name = "spelt";
        std::string spelt = "trip";
        for (int i = 0; i < spellings(); ++i) {
            m.roots.push_back((dir / "Library").string() + "/" + spelt);
            spelt = i % 2 ? spelt + "/" : "./" + spelt;
            e.root = static_cast<std::uint32_t>(i);
            m.entries.push_back(e);
        }
        pelvor::bench::write_project_file(s.project, m);
        return s;
    }();
    return set;
}

void DecodeOnce(benchmark::State& state) {
    const auto& set = spelt_set();
    for (auto _ : state) benchmark::DoNotOptimize(photo::measure_photo(set.photo));
}

void ImportSpeltRoot(benchmark::State& state) {
    const auto& set = spelt_set();
    portable::ImportProbe probe;
    for (auto _ : state) {
        probe = {};
        const auto result = portable::import_job(set.project, std::nullopt, {}, &probe);
        if (!result || result->resolved != 1) {
            state.SkipWithError("the photo was not found once");
            return;
        }
    }
    state.counters["spellings"] = spellings();
    state.counters["decoded"] = static_cast<double>(probe.decoded);
}

BENCHMARK(DecodeOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(ImportSpeltRoot)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    return pelvor::bench::run_with_ratio(argc, argv, "DecodeOnce", "ImportSpeltRoot");
}
