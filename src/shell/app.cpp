#include "shell/app.hpp"

#include "shell/commands.hpp"
#include "shell/router.hpp"

namespace pelvor::shell {

App::App(platform::Folders folders, Emitter& events, std::vector<std::string> args)
    : folders_(std::move(folders)),
      events_(events),
      args_(std::move(args)),
      env_{scan_, cancel_, events_, folders_} {}

App::~App() = default;

void App::setup() {
    std::call_once(setup_once_, [this] { take_project_from_args(args_, pending_); });
}

void App::invoke(Invocation inv) {
    setup();  // the pending project is in place before any command can ask for it
    queue_.post([this, inv = std::move(inv)]() mutable {
        if (route_command(std::move(inv), *this)) return;
        if (inv.reply) inv.reply(std::unexpected("Command " + inv.name + " not found"));
    });
}

void App::wait_idle() {
    // A sync command can start no task after the queue has drained, and tasks start no
    // commands, so one pass in this order is enough.
    queue_.wait_idle();
    tasks_.wait_idle();
}

}  // namespace pelvor::shell
