#include <signal.h>

#include <cstdio>

#include "shell/app.hpp"

namespace pelvor::shell {
namespace {

// The program without a window: commands could be delivered, but there is no page to send
// them; it waits for SIGINT or SIGTERM.
class HeadlessHost final : public WindowHost {
public:
    HeadlessHost() {
        // Blocked before any thread starts, so every thread inherits the mask and the signal
        // waits for sigwait below.
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    }

    void emit(std::string_view, const nlohmann::ordered_json&) override {}

    int run(App& app) override {
        app.setup();
        std::fprintf(stderr, "Pelvor is running without a window; press Ctrl+C to end it.\n");
        int sig = 0;
        sigwait(&signals_, &sig);
        return 0;
    }

private:
    sigset_t signals_;
};

}  // namespace

std::unique_ptr<WindowHost> make_headless_host() { return std::make_unique<HeadlessHost>(); }

}  // namespace pelvor::shell
