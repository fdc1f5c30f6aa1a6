#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/folders.hpp"
#include "shell/app.hpp"

namespace pelvor::shell {
namespace {

constexpr std::size_t kContextStackSize = 0x800000;  // 8 MiB: building the context recurses deeply

constexpr int kStartupFailureStatus = 101;

[[noreturn]] void fail_startup(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(kStartupFailureStatus);
}

struct ContextJob {
    WindowHost* host;
    std::string error;  // empty on success
    bool failed = false;
};

void* build_context(void* raw) {
    auto* job = static_cast<ContextJob*>(raw);
    try {
        job->host->create_app_context();
    } catch (const std::exception& e) {
        job->failed = true;
        job->error = e.what();
    } catch (...) {
        job->failed = true;
    }
    return nullptr;
}

// Runs the host's context step on its own thread with an 8 MiB stack and waits for it.
void create_context_on_big_stack(WindowHost& host) {
    ContextJob job{&host, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStackSize);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, build_context, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fail_startup("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
    pthread_join(thread, nullptr);
    if (job.failed) {
        fail_startup(job.error.empty() ? "creating the application context failed"
                                       : "creating the application context failed: " + job.error);
    }
}

}  // namespace

void run_app(int argc, char** argv, std::unique_ptr<WindowHost> host) {
    int status = 0;
    try {
        if (!host) fail_startup("running the application failed: no window host");
        std::vector<std::string> args(argv, argv + argc);
        // The opener and the dialogs are the window's own; the managed state, the setup step
        // and the router come with the App.
        App app(platform::default_folders(), *host, std::move(args));
        create_context_on_big_stack(*host);
        if (auto built = host->build(); !built)
            fail_startup("running the application failed: " + built.error());
        status = host->run(app);
        // The window has closed: end now, without waiting for running commands or tasks.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    } catch (const std::exception& e) {
        fail_startup(std::string("running the application failed: ") + e.what());
    } catch (...) {
        fail_startup("running the application failed");
    }
}

}  // namespace pelvor::shell
