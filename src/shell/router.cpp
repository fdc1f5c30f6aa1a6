/*
 * Maps each command name the page sends to a handler that reads its arguments through ArgReader
 * and calls the matching command function. route_command looks the name up in kTable; a Sync
 * command runs on the calling thread before route_command returns, while a Task command's whole
 * Invocation is moved into a shared pointer and started through app.tasks(). Both paths end in
 * run_command, which turns escaping exceptions into error answers, wipes the password argument and
 * passes the result to the reply.
 */
#include "shell/router.hpp"

#include <exception>

#include "grouping/commands.hpp"
#include "photo/rendition/detail_preview.hpp"
#include "portable/commands.hpp"
#include "scan/commands.hpp"
#include "shell/args.hpp"
#include "shell/commands.hpp"
#include "trash/commands.hpp"

namespace pelvor::shell {
namespace {

// Sync runs on the routing thread; Task hands the invocation to app.tasks(), so a long or waiting
// command does not hold up the caller.
enum class Runs { Sync, Task };

using Handler = CommandResult (*)(const ArgReader&, App&);

// One row of kTable: the name compared exactly with the invocation's name, how the command runs,
// and its handler.
struct Command {
    std::string_view name;
    Runs runs;
    Handler handler;
};

// Unwraps an argument or returns its error text from the handler.
#define PELVOR_ARG(var, expr) \
    auto var = (expr);        \
    if (!var) return std::unexpected(std::move(var).error())

CommandResult days(const ArgReader&, App& app) { return grouping::days_command(app.env()); }

// Arguments are read in this order; the first that fails returns its error text and
// regroup_command is never called.
CommandResult regroup(const ArgReader& a, App& app) {
    PELVOR_ARG(threshold, a.u32("threshold"));
    PELVOR_ARG(day_keys, a.optional_text_list("days"));
    PELVOR_ARG(with_photos, a.boolean("withPhotos"));
    PELVOR_ARG(list_id, a.optional_u32("listId"));
    return grouping::regroup_command(*threshold, *day_keys, *with_photos, *list_id, app.env());
}

// A move's and a put-back's answers are kept until a page takes them: the page that asked may end
// before it is told.
CommandResult undo_trash(const ArgReader& a, App& app) {
    // The batch id is both what is undone and what is kept as asked; the undo runs first and
    // keep_trash_answer stores its result.
    PELVOR_ARG(batch_id, a.text("batchId"));
    return keep_trash_answer(app.jobs(), TrashAnswer::Act::PutBack, *batch_id,
                             trash::undo_trash_command(*batch_id, app.env()));
}

CommandResult list_trash(const ArgReader&, App& app) { return trash::list_trash_command(app.env()); }

// The folders are both the job's subject and the scan's input; the lambda captures by reference,
// which holds because run_job calls work before it returns.
CommandResult scan_folder(const ArgReader& a, App& app) {
    PELVOR_ARG(paths, a.text_list("paths"));
    return run_job(app.env(), JobKind::Scan, *paths,
                   [&](Env& env) { return scan::scan_folder_command(*paths, env); });
}

CommandResult cancel_scan(const ArgReader&, App& app) { return cancel_scan_command(app.cancel()); }

CommandResult offline_set(const ArgReader&, App& app) { return scan::offline_set_command(app.env()); }

CommandResult photos_days(const ArgReader& a, App& app) {
    PELVOR_ARG(library_path, a.text("libraryPath"));
    PELVOR_ARG(only_dates, a.text_list("onlyDates"));
    return grouping::photos_days_command(*library_path, *only_dates, app.env());
}

CommandResult empty_trash(const ArgReader&, App& app) { return trash::empty_trash_command(app.env()); }

CommandResult cache_usage(const ArgReader&, App& app) { return cache_usage_command(app.folders()); }

CommandResult clear_cache(const ArgReader&, App& app) { return clear_cache_command(app.folders()); }

CommandResult app_version(const ArgReader&, App&) { return app_version_command(); }

CommandResult open_review(const ArgReader&, App&) { return open_review_command(); }

CommandResult share_to_app(const ArgReader& a, App&) {
    PELVOR_ARG(app_path, a.text("appPath"));
    PELVOR_ARG(paths, a.text_list("paths"));
    return share_to_app_command(*app_path, *paths);
}

// Kept as a Move with the paths asked, so a page can collect the answer later through
// take_trash_answer.
CommandResult trash_photos(const ArgReader& a, App& app) {
    PELVOR_ARG(paths, a.text_list("paths"));
    return keep_trash_answer(app.jobs(), TrashAnswer::Act::Move, *paths,
                             trash::trash_photos_command(*paths, app.env()));
}

CommandResult peek_project(const ArgReader& a, App& app) {
    PELVOR_ARG(path, a.text("path"));
    return portable::peek_project_command(*path, app.env());
}

CommandResult detail_preview(const ArgReader& a, App& app) {
    PELVOR_ARG(path, a.text("path"));
    return photo::detail_preview_command(*path, app.folders());
}

CommandResult export_project(const ArgReader& a, App& app) {
    PELVOR_ARG(dest, a.text("dest"));
    PELVOR_ARG(mode, a.export_mode("mode"));
    PELVOR_ARG(threshold, a.u32("threshold"));
    PELVOR_ARG(name, a.text("name"));
    PELVOR_ARG(password, a.optional_secret("password"));
    // The password is moved into the command; the copy still in the invocation's args is wiped
    // afterwards by run_command.
    return portable::export_project_command(*dest, *mode, *threshold, *name, std::move(*password), app.env());
}

CommandResult import_project(const ArgReader& a, App& app) {
    PELVOR_ARG(path, a.text("path"));
    PELVOR_ARG(password, a.optional_secret("password"));
    PELVOR_ARG(search_root, a.optional_text("searchRoot"));
    PELVOR_ARG(restore_root, a.optional_text("restoreRoot"));
    // Run as a project job, so it is refused with kJobBusy while another job runs, and its end is
    // recorded; the password is moved in on the single call of work.
    return run_job(app.env(), JobKind::Project, {*path}, [&](Env& env) {
        return portable::import_project_command(*path, std::move(*password), *search_root, *restore_root,
                                                env);
    });
}

CommandResult export_estimate(const ArgReader& a, App& app) {
    PELVOR_ARG(mode, a.export_mode("mode"));
    return portable::export_estimate_command(*mode, app.env());
}

CommandResult download_offline(const ArgReader&, App& app) {
    return scan::download_offline_command(app.env());
}

CommandResult photos_day_detail(const ArgReader& a, App& app) {
    PELVOR_ARG(library_path, a.text("libraryPath"));
    PELVOR_ARG(date, a.text("date"));
    return grouping::photos_day_detail_command(*library_path, *date, app.env());
}

CommandResult take_pending_project(const ArgReader&, App& app) {
    return take_pending_project_command(app.pending_open());
}

CommandResult include_photos_in_scan(const ArgReader& a, App& app) {
    PELVOR_ARG(library_path, a.text("libraryPath"));
    PELVOR_ARG(only_dates, a.text_list("onlyDates"));
    return scan::include_photos_in_scan_command(*library_path, *only_dates, app.env());
}

CommandResult default_photos_library_path(const ArgReader&, App&) {
    return default_photos_library_path_command();
}

CommandResult job_status(const ArgReader& a, App& app) {
    PELVOR_ARG(until, a.optional_u32("until"));
    // When "until" is absent, *until is an empty optional and the status is answered at once.
    return job_status_command(app.jobs(), *until);
}

CommandResult take_trash_answer(const ArgReader&, App& app) { return take_trash_answer_command(app.jobs()); }

#undef PELVOR_ARG

// Adding a row means raising both sizes of 27, here and in kCommandNames; a second row with the
// same name would never be found.
constexpr std::array<Command, 27> kTable{{
    {"days", Runs::Sync, days},
    {"regroup", Runs::Task, regroup},
    {"undo_trash", Runs::Sync, undo_trash},
    {"list_trash", Runs::Sync, list_trash},
    {"scan_folder", Runs::Task, scan_folder},
    {"cancel_scan", Runs::Sync, cancel_scan},
    {"offline_set", Runs::Sync, offline_set},
    {"photos_days", Runs::Sync, photos_days},
    {"empty_trash", Runs::Sync, empty_trash},
    {"cache_usage", Runs::Sync, cache_usage},
    {"clear_cache", Runs::Sync, clear_cache},
    {"app_version", Runs::Sync, app_version},
    // A task: it waits a moment for the opener's word.
    {"open_review", Runs::Task, open_review},
    {"share_to_app", Runs::Sync, share_to_app},
    {"trash_photos", Runs::Sync, trash_photos},
    {"peek_project", Runs::Sync, peek_project},
    {"detail_preview", Runs::Task, detail_preview},
    {"export_project", Runs::Task, export_project},
    {"import_project", Runs::Task, import_project},
    {"export_estimate", Runs::Sync, export_estimate},
    {"download_offline", Runs::Task, download_offline},
    {"photos_day_detail", Runs::Sync, photos_day_detail},
    {"take_pending_project", Runs::Sync, take_pending_project},
    {"include_photos_in_scan", Runs::Sync, include_photos_in_scan},
    {"default_photos_library_path", Runs::Sync, default_photos_library_path},
    // A task: asked to wait for a job's end, it holds up no other command.
    {"job_status", Runs::Task, job_status},
    {"take_trash_answer", Runs::Sync, take_trash_answer},
}};

// A linear search over the table that returns the first row whose name matches, or null.
const Command* find_command(std::string_view name) {
    // Exact, byte-for-byte and case-sensitive; allocates nothing.
    for (const auto& c : kTable) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// Reads the arguments, runs the handler and sends its one answer; a failure that escapes the
// handler is answered as its text. The invocation's copy of a password is wiped on every path.
void run_command(const Command& c, Invocation& inv, App& app) {
    CommandResult result;
    try {
        // ArgReader is built inside the try, so a failure while reading arguments is answered as
        // an error too.
        ArgReader reader(c.name, inv.args, inv.bytes_payload);
        result = c.handler(reader, app);
    } catch (const std::exception& e) {
        result = std::unexpected(std::string(e.what()));
    } catch (...) {
        result = std::unexpected(std::string("unexpected failure"));
    }
    // Runs after the handler has returned, failed or thrown, so the password never outlives the
    // command in the invocation.
    wipe_string_arg(inv.args, "password");
    // Without a reply the result is dropped, but the password has been wiped already.
    if (inv.reply) inv.reply(std::move(result));
}

}  // namespace

// Built once from kTable, in table order.
const std::array<std::string_view, 27> kCommandNames = [] {
    std::array<std::string_view, 27> names;
    for (std::size_t i = 0; i < kTable.size(); ++i) names[i] = kTable[i].name;
    return names;
}();

bool route_command(Invocation&& inv, App& app) {
    const Command* c = find_command(inv.name);
    if (c == nullptr) return false;
    if (c->runs == Runs::Sync) {
        // Moved into a local, so the caller's invocation is left moved-from on this path as on the
        // task path.
        Invocation local = std::move(inv);
        run_command(*c, local, app);
        return true;
    }
    // The whole invocation moves into the task, which reads the arguments there.
    auto task = std::make_shared<Invocation>(std::move(inv));
    // Only a std::exception from spawn is caught here; the answer is then sent at once as an
    // error, with the password wiped first, and true is still returned because the name was
    // handled.
    try {
        // The task holds the shared Invocation, keeping it alive until run_command ends; app is
        // captured by reference.
        app.tasks().spawn([c, task, &app] { run_command(*c, *task, app); });
    } catch (const std::exception& e) {
        wipe_string_arg(task->args, "password");
        if (task->reply) task->reply(std::unexpected(std::string(e.what())));
    }
    return true;
}

}  // namespace pelvor::shell
