// Scan speed against baselines measured in the same run, each iteration timing both:
//   first scan of the synthetic set's JPEGs  vs  bare libjpeg-turbo decodes of them (same threads)
//   the same for a set of EXIF-turned photos
//   rescan of the unchanged set       vs  a plain stat walk of the tree
//   100,000-record cache write / read (absolute: the goal is under a second each)
//   peak resident memory of a first scan of the set with both models (absolute: under 1.5 GiB)
// Environment: PELVOR_BENCH_DIR (where the set is kept for later runs; without it, a folder of
// this run's own: bench/bench_folder.hpp), PELVOR_BENCH_ORIGINALS (default 60), PELVOR_BENCH_TURNED
// (default 32).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "bench_folder.hpp"
#include "child_peak.hpp"
#include "photo/measure/face_model.hpp"
#include "photo_set.hpp"
#include "platform/folders.hpp"
#include "scan/scan_cache.hpp"
#include "scan/scan_job.hpp"
#include "util/huge_pages.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelvor;

constexpr int kThreads = 8;

using pelvor::bench::bench_root;

const fs::path& photo_dir() {
    static const fs::path dir = [] {
        bench::PhotoSetShape shape;
        if (const char* n = std::getenv("PELVOR_BENCH_ORIGINALS")) shape.originals = std::atoi(n);
        const auto d = bench_root() / ("photos-v1-" + std::to_string(shape.originals));
        std::cerr << "photo set: " << d << " (" << bench::ensure_photo_set(d, shape) << " files)\n";
        return d;
    }();
    return dir;
}

// Photos turned upright by their EXIF orientation, a fifth or more of a phone's: the set of their
// own (PELVOR_BENCH_TURNED photos, default 32).
const fs::path& turned_dir() {
    static const fs::path dir = [] {
        int count = 32;
        if (const char* n = std::getenv("PELVOR_BENCH_TURNED")) count = std::atoi(n);
        const auto d = bench_root() / ("photos-turned-v1-" + std::to_string(count));
        std::cerr << "turned set: " << d << " (" << bench::ensure_turned_set(d, count) << " files)\n";
        return d;
    }();
    return dir;
}

std::vector<fs::path> jpeg_files(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".jpg") out.push_back(e.path());
    return out;
}

// One scan with its own state; the local data folder is the benchmark's.
struct ScanRun {
    ScanState state;
    Cancel cancel{false};
    NullEmitter events;
    platform::Folders folders;
    Env env{state, cancel, events, folders};
    ScanRun() {
        folders.local_data = bench_root() / "local";
        folders.resources = platform::executable_dir();
    }
    std::uint64_t scan(scan::AnalysisProbe* probe = nullptr, const fs::path& dir = photo_dir()) {
        return scan_folders({dir.string()}, probe);
    }
    std::uint64_t scan_folders(const std::vector<std::string>& folders,
                               scan::AnalysisProbe* probe = nullptr) {
        const auto n = scan::scan_job(env, folders, probe);
        if (!n) throw std::runtime_error(n.error());
        return *n;
    }
};

// A large buffer whose pages are not touched yet, on huge pages as the program's decoder uses.
std::unique_ptr<unsigned char[]> large_buffer(std::size_t size) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
    util::advise_huge_pages(buffer.get(), size);
    return buffer;
}

// Each JPEG read whole and decoded to RGB at full size, nothing else.
void bare_decode(const std::vector<fs::path>& files) {
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
        const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) return;
        const auto size = static_cast<std::size_t>(st.st_size);
        auto bytes = large_buffer(size);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd, bytes.get() + got, size - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        tjhandle h = tjInitDecompress();
        int w = 0, hgt = 0, sub = 0, cs = 0;
        if (tjDecompressHeader3(h, bytes.get(), got, &w, &hgt, &sub, &cs) == 0) {
            auto px = large_buffer(std::size_t(w) * hgt * 3);
            tjDecompress2(h, bytes.get(), got, px.get(), w, 0, hgt, TJPF_RGB, 0);
            benchmark::DoNotOptimize(px.get());
        }
        tjDestroy(h);
    });
}

std::size_t stat_walk(const fs::path& root) {
    std::size_t files = 0;
    std::vector<std::string> stack{root.string()};
    while (!stack.empty()) {
        const auto dir = std::move(stack.back());
        stack.pop_back();
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            struct stat s {};
            if (::fstatat(::dirfd(d), e->d_name, &s, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(s.st_mode))
                stack.push_back(dir + "/" + e->d_name);
            else
                ++files;
        }
        ::closedir(d);
    }
    return files;
}

double seconds_of(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Processor time of the whole process so far, user and system, in seconds.
double processor_seconds() {
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    const auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(use.ru_utime) + s(use.ru_stime);
}

// The wall and processor time of f.
std::pair<double, double> times_of(const std::function<void()>& f) {
    const double cpu = processor_seconds();
    const double wall = seconds_of(f);
    return {wall, processor_seconds() - cpu};
}

// The folders that hold the files, each once.
std::vector<std::string> folders_of(const std::vector<fs::path>& files) {
    std::set<std::string> folders;
    for (const auto& f : files) folders.insert(f.parent_path().string());
    return {folders.begin(), folders.end()};
}

// Each iteration times the baseline and then the scan, back to back, so that both see the same
// load on a shared machine; the iteration's time is the scan's, the counter the ratio of sums.
// Both sides take the same files: the scan covers the folders of the JPEGs, which hold nothing
// else (the set's PNG, HEIC and RAW files lie apart, and the bare decode has no part of them).
void first_scan(benchmark::State& st, const fs::path& dir) {
    // Without the face model the scan would do less than a user's: no figure rather than a false one.
    if (!fs::is_regular_file(platform::executable_dir() / "models" / photo::kFaceModelFile)) {
        st.SkipWithError("no face model beside the benchmark (models/)");
        return;
    }
    const auto jpegs = jpeg_files(dir);
    const auto folders = folders_of(jpegs);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, kThreads);
    double decode = 0, scan = 0, decode_cpu = 0, scan_cpu = 0;
    std::uint64_t photos = 0;
    for (auto _ : st) {
        fs::remove_all(bench_root() / "local");
        const auto [decode_wall, decode_processor] = times_of([&] { bare_decode(jpegs); });
        decode += decode_wall;
        decode_cpu += decode_processor;
        ScanRun run;
        const auto [t, scan_processor] = times_of([&] { photos = run.scan_folders(folders); });
        scan += t;
        scan_cpu += scan_processor;
        st.SetIterationTime(t);
    }
    if (photos != jpegs.size()) {
        st.SkipWithError("the scan took other files than the bare decode");
        return;
    }
    const double n = double(st.iterations());
    st.counters["photos"] = double(photos);
    st.counters["decode_ms"] = decode * 1000 / n;
    // Processor time (all threads, user and system) of each side, and their ratio.
    st.counters["decode_cpu_ms"] = decode_cpu * 1000 / n;
    st.counters["scan_cpu_ms"] = scan_cpu * 1000 / n;
    st.counters["cpu_ratio"] = scan_cpu / decode_cpu;
    st.counters["ratio"] = scan / decode;
}

void FirstScan(benchmark::State& st) { first_scan(st, photo_dir()); }

// The same for photos turned upright by their EXIF orientation; the bare decode leaves them as stored.
void FirstScanTurned(benchmark::State& st) { first_scan(st, turned_dir()); }

void Rescan(benchmark::State& st) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, kThreads);
    ScanRun warm;
    warm.scan();  // fills the cache and the previews if the first-scan benchmark did not run
    scan::AnalysisProbe probe;
    double walk = 0, scan = 0;
    std::size_t listed = 0;
    for (auto _ : st) {
        walk += seconds_of([&] { listed = stat_walk(photo_dir()); });
        ScanRun run;
        const double t = seconds_of([&] { run.scan(&probe); });
        scan += t;
        st.SetIterationTime(t);
    }
    benchmark::DoNotOptimize(listed);
    st.counters["walk_ms"] = walk * 1000 / double(st.iterations());
    st.counters["ratio"] = scan / walk;
    st.counters["measured"] = double(probe.measured);  // must stay 0: nothing is decoded again
    st.counters["refilled"] = double(probe.refilled);
}

const scan::ScanCache& big_cache() {
    static const scan::ScanCache cache = [] {
        scan::ScanCache c;
        c.version = scan::kScanCacheVersion;
        for (std::uint32_t i = 0; i < 100000; ++i) {
            photo::Record r;
            auto& p = r.photo;
            p.path = "/home/someone/Pictures/Holidays " + std::to_string(2000 + i % 24) + "/Camera roll " +
                     std::to_string(i / 1000) + "/IMG_" + std::to_string(100000 + i) + ".JPG";
            p.name = "IMG_" + std::to_string(100000 + i) + ".JPG";
            p.size = 3000000 + bench::mix(i) % 5000000;
            p.width = 6000;
            p.height = 4000;
            p.taken = 1500000000 + std::int64_t(i) * 731;
            p.blur = 12.0 + (bench::mix(i + 1) % 100000) / 1000.0;
            p.preview = p.path;
            p.thumb = "/home/someone/.cache/app.pelvor.desktop/previews/" +
                      std::string(64, 'a' + char(i % 6)) + ".jpg";
            p.measurements.focus = (bench::mix(i + 2) % 100000) / 7.0;
            p.measurements.soft_share = float(bench::mix(i + 3) % 1000) / 1000.0f;
            p.measurements.faces = std::uint16_t(i % 3);
            p.measurements.faces_closed = 0;
            p.measurements.underexposed = float(bench::mix(i + 4) % 1000) / 997.0f;
            p.measurements.overexposed = float(bench::mix(i + 5) % 1000) / 991.0f;
            if (i % 3) p.measurements.face_sharpness = (bench::mix(i + 6) % 100000) / 13.0;
            p.lat = 48.0 + (bench::mix(i + 7) % 100000) / 1e5;
            p.lon = 11.0 + (bench::mix(i + 8) % 100000) / 1e5;
            p.format = "JPG";
            p.device = "Camera Model " + std::to_string(i % 7);
            p.colour = photo::Colour{float(bench::mix(i + 9) % 360), 0.42f};
            r.sha = std::string(64, 'f');
            r.phash = (u128(bench::mix(i + 10)) << 96) | bench::mix(i + 11);
            r.turned =
                std::array<u128, 3>{u128(bench::mix(i + 12)) << 70, bench::mix(i + 13), u128(1) << 127};
            std::string key = p.path;
            const std::int64_t mtime = p.taken;
            const std::uint64_t size = p.size;
            c.files.insert_or_assign(key, scan::CachedFile{mtime, size, std::move(r)});
        }
        return c;
    }();
    return cache;
}

fs::path cache_file() {
    fs::create_directories(bench_root());
    return bench_root() / "cache-100k.json";
}

void CacheWrite100k(benchmark::State& st) {
    const auto& cache = big_cache();
    for (auto _ : st) scan::store_scan_cache(cache_file(), cache);
    st.counters["MB"] = double(fs::file_size(cache_file())) / 1e6;
}

void CacheRead100k(benchmark::State& st) {
    scan::store_scan_cache(cache_file(), big_cache());
    std::size_t entries = 0;
    for (auto _ : st) entries = scan::load_scan_cache(cache_file()).files.size();
    if (entries != 100000) st.SkipWithError("the cache did not read back whole");
}

// The peak of a first scan is taken in a process of its own (this program started again), so
// that nothing the other benchmarks hold counts; it reads its own high-water mark at the end.
constexpr const char* kPeakChild = "--first-scan-peak";

int first_scan_peak_child() {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, kThreads);
    ScanRun run;
    run.folders.local_data = bench_root() / "local-peak";
    fs::remove_all(*run.folders.local_data);
    run.scan();
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) std::printf("%s\n", line.c_str());
    return 0;
}

void FirstScanPeakMemory(benchmark::State& st) {
    photo_dir();  // the set is made here, not in the child
    std::optional<double> peak_mib;
    for (auto _ : st) peak_mib = pelvor::bench::child_peak_mib(kPeakChild);
    if (!peak_mib) {
        st.SkipWithError("the scan in the child process failed");
        return;
    }
    st.counters["peak_MiB"] = *peak_mib;
}

BENCHMARK(FirstScan)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(FirstScanTurned)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(Rescan)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(CacheWrite100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(CacheRead100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(FirstScanPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Prints each goal after the runs.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.error_occurred) continue;
            const std::string name = r.benchmark_name();
            ms_[name.substr(0, name.find('/'))] = r.GetAdjustedRealTime();
            if (const auto it = r.counters.find("ratio"); it != r.counters.end())
                ratio_[name.substr(0, name.find('/'))] = it->second.value;
            if (const auto it = r.counters.find("peak_MiB"); it != r.counters.end())
                peak_mib_ = it->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto ratio = [&](const char* what, const char* name, double goal) {
            if (const auto it = ratio_.find(name); it != ratio_.end())
                std::printf("%-34s %8.2fx  (goal <= %.1fx)\n", what, it->second, goal);
        };
        ratio("first scan / bare decode (8 thr)", "FirstScan", 1.6);
        if (const auto it = ratio_.find("FirstScanTurned"); it != ratio_.end())
            std::printf("%-34s %8.2fx\n", "the same, EXIF-turned photos", it->second);
        ratio("rescan / stat walk", "Rescan", 3.0);
        for (const char* name : {"CacheWrite100k", "CacheRead100k"})
            if (const auto it = ms_.find(name); it != ms_.end())
                std::printf("%-34s %8.0f ms (goal < 1000 ms)\n", name, it->second);
        if (peak_mib_ > 0)
            std::printf("%-34s %8.0f MiB (goal < 1536 MiB)\n", "first scan peak memory (8 thr)", peak_mib_);
    }

private:
    std::map<std::string, double> ms_;
    std::map<std::string, double> ratio_;
    double peak_mib_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == kPeakChild) return first_scan_peak_child();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
