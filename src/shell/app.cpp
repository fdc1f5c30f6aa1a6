#include "shell/app.hpp"

#include <exception>
#include <memory>

#include "shell/args.hpp"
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
    auto call = std::make_shared<Invocation>(std::move(inv));
    try {
        queue_.post([this, call] {
            if (route_command(std::move(*call), *this)) return;
            if (call->reply) call->reply(std::unexpected("Command " + call->name + " not found"));
        });
    } catch (const std::exception& e) {  // no command thread could be started
        wipe_string_arg(call->args, "password");
        if (call->reply) call->reply(std::unexpected(std::string(e.what())));
    }
}

void App::wait_idle() {
    // A sync command can start no task after the queue has drained, and tasks start no
    // commands, so one pass in this order is enough.
    queue_.wait_idle();
    tasks_.wait_idle();
}

}  // namespace pelvor::shell
