// A console reporter that adds to a measured benchmark the ratio of its mean wall time to a
// baseline's run earlier in the same process ("x_baseline"): figures taken on a busy machine
// still compare the two.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace pelvor::bench {

class RatioReporter final : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string baseline, std::string measured)
        : baseline_(std::move(baseline)), measured_(std::move(measured)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> copy = runs;
        for (auto& run : copy) {
            if (run.error_occurred || run.iterations == 0) continue;
            const double each = run.real_accumulated_time / static_cast<double>(run.iterations);
            if (run.run_name.function_name == baseline_) baseline_seconds_ = each;
            if (run.run_name.function_name == measured_ && baseline_seconds_ > 0)
                run.counters["x_baseline"] = each / baseline_seconds_;
        }
        ConsoleReporter::ReportRuns(copy);
    }

private:
    std::string baseline_;
    std::string measured_;
    double baseline_seconds_ = 0;
};

// The benchmark program's whole run, the baseline registered before the measured one.
inline int run_with_ratio(int argc, char** argv, std::string baseline, std::string measured) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(baseline), std::move(measured));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace pelvor::bench
