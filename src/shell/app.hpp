// The application shell: start-up, the managed state, and how a window (or the test harness)
// hands commands from the page to the native side.
//
// How a window plugs in
// ---------------------
// The process entry (src/main.cpp) calls run_app(argc, argv, host) with the one WindowHost of
// this build: webview::make_window_host() (declared in webview/window_host.hpp) when the build
// has the GTK/WebKit window (CMake defines PELVOR_HAVE_WINDOW and links pelvor_webview), else
// make_headless_host(), which runs without a page until a signal ends it.
//
// run_app, in this order:
//   1. builds the App: the managed state (ScanState, Cancel, PendingOpen), the per-user folders,
//      the command thread and the task runner; the host is its event Emitter;
//   2. runs host.create_app_context() on a separate thread with an 8 MiB stack and joins it
//      (thread creation failing, or the call throwing, ends the process with status 101 and one
//      line on standard error);
//   3. calls host.build() on the main thread (an error ends the process with status 101);
//   4. calls host.run(app) on the main thread and ends the process with the status it returns.
//
// What host.run(app) must do:
//   - create the window "main" from config::kMainWindow and then call app.setup() once, on the
//     main thread, before it delivers any command;
//   - hand every invocation from the page to app.invoke({name, args, bytes_payload, reply}).
//     invoke() never blocks: synchronous commands run one at a time, in order, on the App's own
//     command thread, task commands on the task runner, so the GUI thread never waits for a
//     command (nor for the ScanState lock a long job holds);
//   - accept each reply from any thread, exactly once per invocation: a JSON value, or an error
//     text (send the page a JSON string). A name the router does not know is answered with
//     "Command NAME not found" by the App itself;
//   - as the Emitter, post events ("scan-progress", ...) to the page from any thread without
//     blocking;
//   - return the exit status when the window "main" closes. run_app then ends the process at
//     once: commands and tasks still running are not waited for.
//   Dialogs and opening addresses for the page are the window's own business; they never reach
//   the router.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "session/env.hpp"
#include "shell/command_queue.hpp"
#include "shell/state.hpp"
#include "shell/task_runner.hpp"
#include "util/command.hpp"
#include "util/emitter.hpp"

namespace pelvor::shell {

// Receives the one answer of an invocation; may be called from any thread.
using Reply = std::function<void(CommandResult)>;

struct Invocation {
    std::string name;
    json args;                   // normally an object keyed by the argument names
    bool bytes_payload = false;  // the transport carried raw bytes instead of JSON arguments
    Reply reply;
};

class App {
public:
    // args: the process's command-line arguments, the program first.
    App(platform::Folders folders, Emitter& events, std::vector<std::string> args);
    ~App();  // finishes queued commands and waits for running tasks and sweeps
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The setup step: looks for a project file among the arguments. Runs once; later calls
    // (and invoke() before it) do nothing more.
    void setup();
    // Queues one invocation; never blocks. Exactly one reply follows, from another thread.
    void invoke(Invocation inv);
    // Blocks until every queued command has answered and every task has ended.
    void wait_idle();

    ScanState& scan_state() { return scan_; }
    Cancel& cancel() { return cancel_; }
    PendingOpen& pending_open() { return pending_; }
    Jobs& jobs() { return jobs_; }
    const platform::Folders& folders() const { return folders_; }
    Emitter& events() { return events_; }
    Env& env() { return env_; }
    TaskRunner& tasks() { return tasks_; }
    const std::vector<std::string>& args() const { return args_; }

private:
    platform::Folders folders_;
    Emitter& events_;
    std::vector<std::string> args_;
    ScanState scan_;
    Cancel cancel_{false};
    PendingOpen pending_;
    Jobs jobs_;
    Env env_;
    std::once_flag setup_once_;
    TaskRunner tasks_;  // destroyed after the queue, so queued task starts still find it
    CommandQueue queue_;
};

// The window side of the shell. It is also the Emitter for events to the page.
class WindowHost : public Emitter {
public:
    // Runs once on the context thread (8 MiB stack): prepares the configuration and the
    // embedded page files. Throwing ends the process with status 101.
    virtual void create_app_context() {}
    // Runs on the main thread after the context: creates the toolkit's application.
    virtual std::expected<void, std::string> build() { return {}; }
    // The event loop; see the contract above. Returns the exit status.
    virtual int run(App& app) = 0;
};

// Runs without a window: no page, events are dropped; SIGINT or SIGTERM ends it.
std::unique_ptr<WindowHost> make_headless_host();

// Starts the program and never returns.
[[noreturn]] void run_app(int argc, char** argv, std::unique_ptr<WindowHost> host);

}  // namespace pelvor::shell
