#include "shell/app.hpp"

#include <exception>
#include <memory>
#include <optional>

#include "shell/args.hpp"
#include "shell/commands.hpp"
#include "shell/router.hpp"
#include "trash/aside_copies.hpp"
#include "trash/trash_folder.hpp"
#include "util/file_faults.hpp"
#include "util/sweeper.hpp"
#include "util/written_folders.hpp"

namespace pelvor::shell {
namespace {

// Where each process lists the folders it writes temporary files into besides its own.
std::optional<std::filesystem::path> written_folder_lists(const platform::Folders& folders) {
    if (!folders.app_data) return std::nullopt;
    return *folders.app_data / "writing";
}

// What killed runs left: the temporary files of an export, import or move in the folders they
// were writing to, and in the program's own folders (a batch an emptying had begun to delete
// among them). Files whose writers still hold them, and anything not named like ours, stay. All
// of it on the sweeping thread: a folder that answers late holds up no command.
void sweep_left_temporaries(const platform::Folders& folders) {
    if (folders.app_data) {
        util::sweep_later(*folders.app_data);
        // The trash's own tidying, inside its batch folders too: a batch whose making or first
        // list a kill cut short holds nothing but a temporary, and goes with it.
        util::post_sweep([trash = *folders.app_data / "trash"] {
            if (util::file_fault(util::FileStep::Open, trash) == 0 && !util::on_network_file_system(trash))
                trash::tidy_trash(trash);
        });
    }
    if (folders.local_data) {
        util::sweep_later(*folders.local_data);
        util::sweep_later(*folders.local_data / "scans");
    }
    if (const auto lists = written_folder_lists(folders)) util::sweep_written_folders_later(*lists);
}

}  // namespace

App::App(platform::Folders folders, Emitter& events, std::vector<std::string> args)
    : folders_(std::move(folders)),
      events_(events),
      args_(std::move(args)),
      env_{scan_, cancel_, events_, folders_, &jobs_} {
    if (const auto lists = written_folder_lists(folders_)) util::set_written_folder_lists(*lists);
    // A sweep deletes a photo a killed move set aside only once it finds the copy in the trash.
    if (const auto trash = trash::trash_dir(folders_)) util::set_aside_copies(trash::aside_copies_in(*trash));
}

App::~App() {
    // The sweeps too, those that commands asked for among them: nothing of this run works on
    // files after it.
    wait_idle();
    util::wait_for_sweeps();
    util::set_aside_copies(nullptr);
}

void App::setup() {
    std::call_once(setup_once_, [this] {
        take_project_from_args(args_, pending_);
        sweep_left_temporaries(folders_);
    });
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
