// Cost of grouping a scan as it grows: build_scan_result on synthetic record sets of 10,000 and
// 100,000 photos (clusters of near copies, turned copies, exact duplicates, RAW+JPEG twins) at
// the thresholds 8, 28 and 32, on the whole TBB pool and on the plain 64-bit search path.
//
// Baseline, measured in the same process: one all-pairs sweep of the photo hashes on one thread
// (n(n-1)/2 two-word distances): the least work the greedy pass does as written. "vs_sweep" is
// the grouping's time over the sweep's time for the same set. The plain steps (the quadratic
// greedy pass and the sequential turned search) are timed too on the 10,000 set, "vs_plain".
// "cpu_s" is the CPU time of all threads per run: on a shared, loaded machine it shows the work
// done where the wall time mostly shows the load.
//
// "one_hash/40000": 40,000 files of one picture (one photo hash, each file its own bytes) make one
// group; its similarity is taken over distinct hashes. Baseline: the same similarity as every pair
// of members gives it, on one thread ("pairs_s"); "vs_pairs" is the grouping's time over that.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "../tests/grouping/reference_grouping.hpp"
#include "../tests/grouping/synthetic_records.hpp"
#include "grouping/hash_search.hpp"
#include "grouping/scan_result.hpp"
#include "grouping/search_memo.hpp"
#include "photo/vector_units.hpp"

namespace {

using pelvor::photo::Record;
using pelvor::photo::VectorUnits;
using Clock = std::chrono::steady_clock;

const std::vector<Record>& records(std::size_t n) {
    static std::map<std::size_t, std::vector<Record>> sets;
    auto& set = sets[n];
    if (set.empty()) set = pelvor::testing::synthetic_records(n, 20240501);
    return set;
}

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One thread, every pair once, hardware population counts; the sum keeps the loop alive.
__attribute__((target("popcnt"))) double sweep_seconds(std::size_t n) {
    static std::map<std::size_t, double> measured;
    if (auto it = measured.find(n); it != measured.end()) return it->second;
    std::vector<std::uint64_t> lo, hi;
    for (const auto& r : records(n)) {
        lo.push_back(static_cast<std::uint64_t>(*r.phash));
        hi.push_back(static_cast<std::uint64_t>(*r.phash >> 64));
    }
    const auto start = Clock::now();
    std::uint64_t within = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            within +=
                static_cast<std::uint64_t>(std::popcount(lo[i] ^ lo[j]) + std::popcount(hi[i] ^ hi[j])) <= 28;
    benchmark::DoNotOptimize(within);
    return measured[n] = seconds_since(start);
}

double plain_seconds(std::size_t n, std::uint32_t threshold) {
    static std::map<std::pair<std::size_t, std::uint32_t>, double> measured;
    if (auto it = measured.find({n, threshold}); it != measured.end()) return it->second;
    const auto start = Clock::now();
    benchmark::DoNotOptimize(pelvor::testing::reference_groups(records(n), threshold));
    return measured[{n, threshold}] = seconds_since(start);
}

// With the searches' kernels of `units`.
void group(benchmark::State& state, std::size_t n, std::uint32_t threshold, VectorUnits units) {
    const auto& set = records(n);
    const double sweep = sweep_seconds(n);
    const double plain = n <= 10'000 ? plain_seconds(n, threshold) : 0.0;
    pelvor::photo::force_vector_units(units);
    double total = 0, cpu = 0;
    std::size_t groups = 0;
    for (auto _ : state) {
        pelvor::grouping::forget_hash_searches();  // each run searches: none finds the last one's outcomes
        const auto start = Clock::now();
        const double cpu_start = process_cpu_seconds();
        const auto result = pelvor::grouping::build_scan_result(set, threshold, false);
        total += seconds_since(start);
        cpu += process_cpu_seconds() - cpu_start;
        groups = result.groups.size();
    }
    pelvor::photo::force_vector_units(std::nullopt);
    const double each = total / static_cast<double>(state.iterations());
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.counters["sweep_s"] = sweep;
    state.counters["vs_sweep"] = each / sweep;
    if (plain > 0) state.counters["vs_plain"] = each / plain;
}

// Every pair of members, the earlier one's turned hashes counting: the similarity the Part defines,
// computed the plain way.
double every_pair_seconds(const std::vector<Record>& set) {
    const auto start = Clock::now();
    unsigned worst = 0;
    for (std::size_t j = 0; j < set.size(); ++j)
        for (std::size_t k = j + 1; k < set.size(); ++k) {
            const auto distance = [](pelvor::u128 a, pelvor::u128 b) {
                const pelvor::u128 x = a ^ b;
                return unsigned(std::popcount(std::uint64_t(x)) + std::popcount(std::uint64_t(x >> 64)));
            };
            unsigned d = distance(*set[k].phash, *set[j].phash);
            for (const auto t : *set[j].turned) d = std::min(d, distance(*set[k].phash, t));
            worst = std::max(worst, d);
        }
    benchmark::DoNotOptimize(worst);
    return seconds_since(start);
}

void one_hash(benchmark::State& state, std::size_t n) {
    std::vector<Record> set(n);
    const pelvor::u128 h = (pelvor::u128{0x0123456789abcdefULL} << 64) | 0xfedcba9876543210ULL;
    for (std::size_t k = 0; k < n; ++k) {
        set[k].photo.path = "/library/copy" + std::to_string(k) + ".jpg";
        set[k].photo.size = 1000 + k;
        set[k].sha = std::string(56, '0') + std::to_string(10'000'000 + k);
        set[k].phash = h;
        set[k].turned = std::array<pelvor::u128, 3>{~h, ~h, ~h};
    }
    const double pairs = every_pair_seconds(set);
    double total = 0;
    std::size_t groups = 0;
    for (auto _ : state) {
        pelvor::grouping::forget_hash_searches();
        const auto start = Clock::now();
        const auto result = pelvor::grouping::build_scan_result(set, 28, false);
        total += seconds_since(start);
        groups = result.groups.size();
    }
    const double each = total / static_cast<double>(state.iterations());
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["pairs_s"] = pairs;
    state.counters["vs_pairs"] = each / pairs;
}

void register_all() {
    benchmark::RegisterBenchmark("one_hash/40000", [](benchmark::State& s) { one_hash(s, 40'000); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.5);
    for (const std::size_t n : {10'000, 100'000})
        for (const std::uint32_t t : {8u, 28u, 32u})
            for (const auto& [units, label] :
                 {std::pair{pelvor::photo::processor_vector_units(), "widest"},
                  std::pair{VectorUnits::Avx2, "avx2"}, std::pair{VectorUnits::Plain, "plain64"}}) {
                const std::string name =
                    "build_scan_result/" + std::to_string(n) + "/t" + std::to_string(t) + "/" + label;
                benchmark::RegisterBenchmark(name.c_str(),
                                             [=](benchmark::State& s) { group(s, n, t, units); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(n > 10'000 ? 2.0 : 0.5);
            }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
