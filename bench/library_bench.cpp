// A large library through the program's own command surface: every figure is taken through
// pelvor-harness processes, as the page would meet it.
//
//   library_bench [--photos=20000[,100000...]] [--warm | --answer-only] [--repeat=5] [--harness=PATH]
//
// For each size: the library is generated once (bench/library_set.hpp) under PELVOR_BENCH_DIR
// (kept there for later runs; without it, in a folder of this run's own that goes when the run
// ends: bench/bench_folder.hpp), with its own per-user folders beside it.
//   1. A first process scans and regroups from an empty state: the very first scan and the very
//      first regroup. With --warm, a state that an earlier run left is kept, and this process is
//      only a warm-up.
//   2. A second process, nothing changed (the first restart): the rescan, the first regroup after
//      the start, regroup again with withPhotos false and with withPhotos true (each the median of
//      --repeat runs). Its answers must equal the first process's.
//   3. A third process: the rescan and the first regroup again; the second process's rescan
//      should take what this one takes.
//   4. The same as 2 in a process without the models: the baseline the regroups with every
//      embedding cached are compared with.
// --answer-only runs step 2's regroup with withPhotos true alone (over the state a full run left),
// with the time until each answer's first byte. Threshold 28 throughout. --harness runs another build's
// pelvor-harness (to compare with an earlier version; give it its own PELVOR_BENCH_DIR). Figures are
// wall-clock milliseconds, and beside them the harness's processor milliseconds over the same step: run it on
// an otherwise idle machine.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "library_set.hpp"
#include "platform/folders.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path harness_program = pelvor::platform::executable_dir() / "pelvor-harness";

using pelvor::bench::bench_root;

// One pelvor-harness process with its per-user folders under `state`.
class Harness {
public:
    Harness(const fs::path& state, const std::optional<fs::path>& resources) {
        const auto& program = harness_program;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string_view v(*e);
            if (v.starts_with("HOME=") || v.starts_with("XDG_") || v.starts_with("PELVOR_HARNESS_")) continue;
            env.emplace_back(v);
        }
        env.push_back("HOME=" + (state / "home").string());
        env.push_back("XDG_DATA_HOME=" + (state / "data").string());
        env.push_back("XDG_CACHE_HOME=" + (state / "cache").string());
        env.push_back("XDG_CONFIG_HOME=" + (state / "config").string());
        if (resources) env.push_back("PELVOR_HARNESS_RESOURCES=" + resources->string());
        std::vector<char*> envp;
        for (auto& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);

        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string arg0 = program.string(), arg1 = "run";
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            throw std::runtime_error("cannot start " + program.string());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Harness() {
        ::close(in_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(out_);
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    struct Answer {
        std::string line;  // {"ok": ...} or {"err": ...}, as written
        double seconds = 0;
        double cpu_seconds = 0;         // user and system time of the harness over the call, all threads
        double first_byte_seconds = 0;  // until the first byte after the request arrived
        std::size_t phase3_events = 0;
    };

    // Takes back the line of an earlier answer, once it is no longer needed, to read a later one
    // into: a long-lived reader reads into memory it already has rather than growing a fresh
    // buffer, page by page, for every answer of tens of megabytes.
    void give_back(std::string line) {
        if (line.capacity() > spare_.capacity()) spare_ = std::move(line);
    }

    // Sends one request and waits for its answer line; events on the way are counted.
    Answer call(const std::string& request) {
        Answer a;
        const double cpu_start = cpu_time();
        const auto start = Clock::now();
        first_byte_ = {};
        const std::string line = request + "\n";
        if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("the harness went away");
        while (true) {
            std::string got = next_line();
            if (got.starts_with("{\"event\"")) {
                if (got.find("\"phase\":3") != std::string::npos) ++a.phase3_events;
                continue;
            }
            a.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            a.first_byte_seconds = std::chrono::duration<double>(first_byte_ - start).count();
            a.cpu_seconds = cpu_time() - cpu_start;
            a.line = std::move(got);
            if (!a.line.starts_with("{\"ok\"")) throw std::runtime_error("answer: " + a.line.substr(0, 300));
            return a;
        }
    }

private:
    // The harness's processor time so far, from /proc: on a shared machine the wall-clock time
    // of a step says as much about the other processes as about this one.
    double cpu_time() const {
        std::FILE* f = std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
        if (!f) return 0;
        char text[2048];
        const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = 0;
        // The fields after the command's name, which is in brackets and may hold spaces.
        const char* p = std::strrchr(text, ')');
        unsigned long long utime = 0, stime = 0;
        if (!p ||
            std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
            return 0;
        return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

    // Reads straight into the buffer's free end, without clearing it first; a line that fills
    // the buffer to its end is handed over whole rather than copied.
    std::string next_line() {
        while (true) {
            const auto nl = buffer_.find('\n', scanned_);
            if (nl != std::string::npos) {
                std::string line;
                if (nl + 1 == buffer_.size()) {
                    buffer_.pop_back();
                    line.swap(buffer_);
                } else {
                    line = buffer_.substr(0, nl);
                    buffer_.erase(0, nl + 1);
                }
                scanned_ = 0;
                return line;
            }
            scanned_ = buffer_.size();
            if (buffer_.empty() && spare_.capacity() > buffer_.capacity()) {
                buffer_.swap(spare_);
                buffer_.clear();
            }
            const std::size_t old = buffer_.size();
            constexpr std::size_t kChunk = 1 << 20;
            if (buffer_.capacity() < old + kChunk)
                buffer_.reserve(std::max(2 * buffer_.capacity(), old + kChunk));
            ssize_t n = 0;
            buffer_.resize_and_overwrite(old + kChunk, [&](char* data, std::size_t) {
                n = ::read(out_, data + old, kChunk);
                return old + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
            });
            if (n <= 0) throw std::runtime_error("the harness ended early");
            if (first_byte_ == Clock::time_point{}) first_byte_ = Clock::now();
        }
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_, spare_;
    std::size_t scanned_ = 0;
    Clock::time_point first_byte_;
};

std::string scan_request(const fs::path& library) {
    return R"({"cmd":"scan_folder","args":{"paths":[")" + library.string() + R"("]}})";
}

std::string regroup_request(bool with_photos) {
    return std::string(R"({"cmd":"regroup","args":{"threshold":28,"withPhotos":)") +
           (with_photos ? "true" : "false") + "}}";
}

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

// A step's wall-clock and processor milliseconds.
struct Took {
    double ms = 0, cpu_ms = 0;
    explicit Took(const Harness::Answer& a) : ms(a.seconds * 1000), cpu_ms(a.cpu_seconds * 1000) {}
    Took() = default;
};

struct Regroups {
    Harness::Answer first;  // the first regroup of the process
    Took again;             // withPhotos false, medians
    Took photos;            // withPhotos true, medians
    std::string groups_answer, photos_answer;
};

Regroups regroups(Harness& h, int repeat) {
    Regroups r;
    r.first = h.call(regroup_request(false));
    std::vector<double> again, again_cpu, photos, photos_cpu;
    for (int k = 0; k < repeat; ++k) {
        h.give_back(std::move(r.groups_answer));
        auto a = h.call(regroup_request(false));
        again.push_back(a.seconds * 1000);
        again_cpu.push_back(a.cpu_seconds * 1000);
        r.groups_answer = std::move(a.line);
    }
    for (int k = 0; k < repeat; ++k) {
        // The last answer is done with before the next is read: only the first reads into
        // fresh memory, as in --answer-only.
        h.give_back(std::move(r.photos_answer));
        auto a = h.call(regroup_request(true));
        photos.push_back(a.seconds * 1000);
        photos_cpu.push_back(a.cpu_seconds * 1000);
        r.photos_answer = std::move(a.line);
    }
    r.again.ms = median(again);
    r.again.cpu_ms = median(again_cpu);
    r.photos.ms = median(photos);
    r.photos.cpu_ms = median(photos_cpu);
    return r;
}

std::size_t count_groups(const std::string& answer) {
    std::size_t n = 0;
    for (auto at = answer.find("\"indices\""); at != std::string::npos;
         at = answer.find("\"indices\"", at + 1))
        ++n;
    return n;
}

// Wall-clock time, then the harness's processor time (all its threads) over the same step.
void row(const char* what, const Took& t, const char* goal = "") {
    std::printf("  %-52s %10.0f ms  cpu %8.0f ms  %s\n", what, t.ms, t.cpu_ms, goal);
}

// Only the answer with photos, in one process over the scan state an earlier run left: each
// regroup's wall and processor time, and how long until its first byte arrived (the rest is the
// transfer to this reader).
void run_answer_only(std::size_t photos, int repeat) {
    const auto root = bench_root();
    const auto library = root / ("library-v1-" + std::to_string(photos));
    const auto state = root / ("library-v1-" + std::to_string(photos) + "-state");
    if (!fs::exists(state / "cache")) throw std::runtime_error("no scan state at " + state.string());
    std::printf("\n== %zu photos, answer with photos only\n", photos);
    Harness h(state, std::nullopt);
    h.call(scan_request(library));
    h.call(regroup_request(false));
    std::vector<double> wall, cpu;
    for (int k = 0; k < repeat; ++k) {
        auto a = h.call(regroup_request(true));
        wall.push_back(a.seconds * 1000);
        cpu.push_back(a.cpu_seconds * 1000);
        std::printf(
            "  regroup, withPhotos true: %6.0f ms  cpu %6.0f ms  first byte after %6.0f ms  (%.1f MB)\n",
            a.seconds * 1000, a.cpu_seconds * 1000, a.first_byte_seconds * 1000,
            static_cast<double>(a.line.size()) / 1e6);
        std::fflush(stdout);
        h.give_back(std::move(a.line));
    }
    std::printf("  median %.0f ms  cpu %.0f ms\n", median(wall), median(cpu));
}

void run_size(std::size_t photos, bool warm, int repeat) {
    const auto root = bench_root();
    const auto library = root / ("library-v1-" + std::to_string(photos));
    const auto state = root / ("library-v1-" + std::to_string(photos) + "-state");
    const auto no_models = root / "no-models";
    fs::create_directories(no_models);

    std::printf("\n== %zu photos (%s)\n", photos, library.c_str());
    std::fflush(stdout);
    const auto generating = Clock::now();
    pelvor::bench::ensure_library(library, photos);
    const double generated = std::chrono::duration<double>(Clock::now() - generating).count();
    if (generated > 1) std::printf("  (library generated in %.0f s)\n", generated);

    const bool first_ever = !warm || !fs::exists(state / "cache");
    if (first_ever) fs::remove_all(state);
    std::string first_groups;
    {
        Harness h(state, std::nullopt);
        const auto scan = h.call(scan_request(library));
        const auto regroup = h.call(regroup_request(false));
        first_groups = regroup.line;
        if (first_ever) {
            row("first scan ever", Took(scan));
            row("first regroup ever (embeddings computed)", Took(regroup));
        } else {
            row("scan in a warm-up process", Took(scan));
            row("first regroup of the warm-up process", Took(regroup));
        }
    }

    Regroups r;
    Took second_rescan;
    {
        Harness h(state, std::nullopt);
        const auto rescan = h.call(scan_request(library));
        second_rescan = Took(rescan);
        r = regroups(h, repeat);
    }
    Harness::Answer third_rescan, third_regroup;
    {
        Harness h(state, std::nullopt);
        third_rescan = h.call(scan_request(library));
        third_regroup = h.call(regroup_request(false));
    }
    const std::size_t groups = count_groups(r.groups_answer);
    std::printf("  %zu groups; answer with photos %.1f MB\n", groups,
                static_cast<double>(r.photos_answer.size()) / 1e6);
    row(first_ever ? "rescan, second process (the first restart)" : "rescan, second process", second_rescan,
        "goal at 100,000: <= 2000 ms");
    row("rescan, third process", Took(third_rescan), "goal: as the second");
    std::printf("  second / third process rescan: wall %.2fx  cpu %.2fx\n",
                second_rescan.ms / Took(third_rescan).ms, second_rescan.cpu_ms / Took(third_rescan).cpu_ms);
    row("first regroup after the start, second process", Took(r.first), "goal: <= 2000 ms");
    row("first regroup after the start, third process", Took(third_regroup));
    row("regroup again, withPhotos false", r.again, "goal at 100,000: <= 300 ms (and 500)");
    row("regroup, withPhotos true", r.photos, "goal at 100,000: <= 600 ms");
    std::printf(
        "  embeddings computed after the start: %zu and %zu progress events; answers %s the first "
        "process's\n",
        r.first.phase3_events, third_regroup.phase3_events,
        r.first.line == first_groups && third_regroup.line == first_groups ? "equal" : "DIFFER FROM");

    Harness bare(state, no_models);
    const auto bare_scan = bare.call(scan_request(library));
    const auto b = regroups(bare, repeat);
    row("without the models: rescan", Took(bare_scan));
    row("without the models: regroup, withPhotos false", b.again);
    row("without the models: regroup, withPhotos true", b.photos);
    std::printf(
        "  with the models / without, every embedding cached: withPhotos false %.2fx, true %.2fx"
        " (goal <= 1.10x)\n",
        r.again.ms / b.again.ms, r.photos.ms / b.photos.ms);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes{20000};
    bool warm = false, answer_only = false;
    int repeat = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a(argv[i]);
        if (a.starts_with("--photos=")) {
            sizes.clear();
            std::string list(a.substr(9));
            for (std::size_t at = 0; at <= list.size();) {
                const auto comma = std::min(list.find(',', at), list.size());
                sizes.push_back(std::stoull(list.substr(at, comma - at)));
                at = comma + 1;
            }
        } else if (a == "--warm") {
            warm = true;
        } else if (a == "--answer-only") {
            answer_only = true;
        } else if (a.starts_with("--harness=")) {
            harness_program = fs::absolute(a.substr(10));
        } else if (a.starts_with("--repeat=")) {
            repeat = std::max(1, std::atoi(argv[i] + 9));
        } else if (!a.starts_with("--benchmark")) {
            std::fprintf(stderr,
                         "usage: library_bench [--photos=N[,N...]] [--warm | --answer-only] [--repeat=K] "
                         "[--harness=PATH]\n");
            return 2;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    try {
        for (const auto n : sizes) answer_only ? run_answer_only(n, repeat) : run_size(n, warm, repeat);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "library_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
