#include "util/sweeper.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "util/file_faults.hpp"
#include "util/mount_table.hpp"
#include "util/temporaries.hpp"

namespace pelvor::util {

// Told from the mount table: a call on the folder itself (statfs) would wait on the very share
// it is meant to pass over.
bool on_network_file_system(const std::filesystem::path& folder) {
    return MountTable::read().on_network(folder);
}

namespace {

// The one thread that runs sweeps in turn. Never destroyed: the thread may still wait on a
// folder when the process ends.
struct Sweeper {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    bool running = false;

    static Sweeper& get() {
        static auto* s = new Sweeper;
        return *s;
    }
    void post(std::function<void()> job) {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
        if (running) return;
        try {
            std::thread([this] { run(); }).detach();
            running = true;
        } catch (const std::system_error&) {  // no thread to be had: these sweeps wait for a write there
            jobs.clear();
        }
    }
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(mutex);
                if (jobs.empty()) {
                    running = false;
                    idle.notify_all();
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

}  // namespace

// A sweep off the command path. (Its open asks the file layer's seam, so that tests can hold
// it as a share that went away would.)
bool sweep_if_local(const std::filesystem::path& folder, bool with_folders) {
    if (file_fault(FileStep::Open, folder) != 0 || on_network_file_system(folder)) return true;
    return remove_stale_temporaries(folder, with_folders);
}

void post_sweep(std::function<void()> job) { Sweeper::get().post(std::move(job)); }

void sweep_later(std::filesystem::path folder, bool with_folders) {
    Sweeper::get().post(
        [folder = std::move(folder), with_folders] { (void)sweep_if_local(folder, with_folders); });
}

void wait_for_sweeps() {
    auto& s = Sweeper::get();
    std::unique_lock lock(s.mutex);
    s.idle.wait(lock, [&] { return !s.running && s.jobs.empty(); });
}

}  // namespace pelvor::util
