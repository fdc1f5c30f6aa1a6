/*
 * Tests the app's command router and its command queue. The fixture puts a bin folder holding an
 * xdg-open link to the argv recorder first and alone on PATH, and names the record file.
 * open_review can then run without starting anything else. The tests check that every name in
 * kCommandNames reaches a handler, and that unknown names get "Command … not found". Missing or
 * mistyped arguments get an "invalid args" text naming the key, never the value given. Optional
 * keys accept null, a bytes payload is refused, and each invoke is answered. The queue runs posted
 * jobs in order on one thread of its own.
 */
#include "shell/router.hpp"

#include <gtest/gtest.h>

#include <set>

#include "shell_fixture.hpp"

namespace pelvor::shell::test {
namespace {

class Router : public ::testing::Test {
protected:
    // Members are built in declaration order, so dir exists before the environment entries point
    // into it. The link is made after the app is built, which is enough because only a later
    // open_review call uses it.
    Router() {
        // open_review must not reach a real browser: the opener finds a recorder instead.
        std::filesystem::create_directories(dir / "bin");
        std::filesystem::create_symlink(record_argv_program(), dir / "bin" / "xdg-open");
    }

    TempDir dir;
    ScopedEnv path{"PATH", (dir / "bin").string()};
    ScopedEnv record{"PELVOR_RECORD_ARGV", (dir / "opened.json").string()};
    RecordingEmitter events;
    App app{folders_in(dir.path()), events, {"pelvor"}};
};

// Builds the exact text for a missing key; missing("regroup", "threshold") gives "invalid args
// `threshold` for command `regroup`: command regroup missing required key threshold".
std::string missing(std::string_view cmd, std::string_view key) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: command " +
           std::string(cmd) + " missing required key " + std::string(key);
}

// Same prefix as missing, followed by the detail given.
std::string invalid(std::string_view cmd, std::string_view key, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
           "`: " + std::string(detail);
}

// Every case's arguments are well formed, so an error may come only from the handler's own work,
// such as the nowhere path. It must not come from routing or argument parsing. 4294967295 is the
// largest unsigned 32-bit value and must be accepted.
TEST_F(Router, EveryNameReachesItsHandlerWithValidArguments) {
    const auto nowhere = (dir / "nowhere").string();
    const std::vector<std::pair<std::string, json>> cases = {
        {"days", json::object()},
        {"regroup", {{"threshold", 4294967295u}, {"withPhotos", false}}},
        {"regroup", {{"threshold", 28}, {"withPhotos", true}, {"listId", 4294967295u}}},
        {"undo_trash", {{"batchId", "1"}}},
        {"list_trash", json::object()},
        {"scan_folder", {{"paths", {nowhere}}}},
        {"cancel_scan", json::object()},
        {"offline_set", json::object()},
        {"photos_days", {{"libraryPath", nowhere}, {"onlyDates", json::array()}}},
        {"empty_trash", json::object()},
        {"cache_usage", json::object()},
        {"clear_cache", json::object()},
        {"app_version", json::object()},
        {"open_review", json::object()},
        {"share_to_app", {{"appPath", ""}, {"paths", json::array()}}},
        {"trash_photos", {{"paths", {nowhere}}}},
        {"peek_project", {{"path", nowhere}}},
        {"detail_preview", {{"path", nowhere}}},
        {"export_project",
         {{"dest", nowhere}, {"mode", "project"}, {"threshold", 0}, {"name", "n"}, {"password", nullptr}}},
        {"import_project", {{"path", nowhere}}},
        {"export_estimate", {{"mode", "originals"}}},
        {"download_offline", json::object()},
        {"photos_day_detail", {{"libraryPath", nowhere}, {"date", "2024-01-01"}}},
        {"take_pending_project", json::object()},
        {"include_photos_in_scan", {{"libraryPath", nowhere}, {"onlyDates", {"2024-01-01"}}}},
        {"default_photos_library_path", json::object()},
        {"job_status", {{"until", 7}}},
        {"take_trash_answer", json::object()},
    };
    // regroup appears twice among the cases, and the set counts it once. The size check and the
    // membership loop together show the cases name exactly the commands in kCommandNames.
    std::set<std::string> names;
    for (const auto& [name, args] : cases) {
        const auto r = call(app, name, args);
        names.insert(name);
        if (!r) {
            EXPECT_NE(r.error(), "Command " + name + " not found");
            EXPECT_FALSE(r.error().starts_with("invalid args")) << name << ": " << r.error();
        }
    }
    EXPECT_EQ(names.size(), kCommandNames.size());
    for (auto n : kCommandNames) EXPECT_TRUE(names.contains(std::string(n))) << n;
}

TEST_F(Router, ShellCommandsAnswerTheirValues) {
    EXPECT_EQ(call(app, "app_version"), json("0.5.3"));
    // Unknown keys are ignored, and the call sets the app's cancel flag. An array in place of an
    // object is accepted as well, since cancel_scan reads no key.
    EXPECT_EQ(call(app, "cancel_scan", {{"unknown", 1}, {"paths", 2}}), json(nullptr));
    EXPECT_TRUE(app.cancel().load());
    EXPECT_EQ(call(app, "cancel_scan", json::array()), json(nullptr));
    EXPECT_EQ(call(app, "take_pending_project"), json(nullptr));
    EXPECT_EQ(call(app, "share_to_app", {{"appPath", ""}, {"paths", json::array()}}), json(nullptr));
    EXPECT_EQ(call(app, "app_version", {{"extra", "ignored"}}), json("0.5.3"));
}

TEST_F(Router, UnknownNamesAreNotFound) {
    // Near misses by letter case, a missing or extra letter, a leading space, the empty name and a
    // plural: a name must match exactly.
    for (std::string name : {"App_version", "app_versio", "app_versionx", " app_version", "DAYS", "", "x",
                             "default_photos_library_paths"}) {
        EXPECT_EQ(call(app, name), CommandResult(std::unexpected("Command " + name + " not found"))) << name;
    }
}

TEST_F(Router, MissingArgumentsNameTheFirstMissingKey) {
    // The key named is the first one the command reads that is absent. Export_project given only a
    // mode names dest, though threshold and name are missing too. Given dest and mode, it names
    // threshold.
    const std::vector<std::tuple<std::string, json, std::string>> cases = {
        {"regroup", json::object(), "threshold"},
        {"regroup", {{"threshold", 1}}, "withPhotos"},
        {"undo_trash", json::object(), "batchId"},
        {"scan_folder", json::array(), "paths"},  // not an object: every key is missing
        {"scan_folder", nullptr, "paths"},
        {"photos_days", json::object(), "libraryPath"},
        {"photos_days", {{"libraryPath", "/x"}}, "onlyDates"},
        {"share_to_app", json::object(), "appPath"},
        {"share_to_app", {{"appPath", "x"}}, "paths"},
        {"trash_photos", {{"path", "x"}}, "paths"},
        {"peek_project", json::object(), "path"},
        {"detail_preview", json::object(), "path"},
        {"export_project", {{"dest", "d"}, {"mode", "project"}}, "threshold"},
        {"export_project", {{"dest", "d"}, {"mode", "project"}, {"threshold", 1}}, "name"},
        {"export_project", {{"mode", "project"}}, "dest"},
        {"import_project", {{"password", "p"}}, "path"},
        {"export_estimate", json::object(), "mode"},
        {"photos_day_detail", {{"libraryPath", "/x"}}, "date"},
        {"include_photos_in_scan", {{"libraryPath", "/x"}}, "onlyDates"},
    };
    for (const auto& [cmd, args, key] : cases) {
        EXPECT_EQ(call(app, cmd, args), CommandResult(std::unexpected(missing(cmd, key))))
            << cmd << " " << args;
    }
}

TEST_F(Router, MistypedArgumentsDescribeTypesAndNeverEchoTheValue) {
    constexpr auto kU32 = "an unsigned 32-bit integer";
    // The last column is text that must not appear in the error. For -17 it is "17", so not even
    // the size of the value shows. In the searchRoot case it is the password from another key, so
    // an error about one key carries no other key's value either.
    const std::vector<std::tuple<std::string, json, std::string, std::string, std::string>> cases = {
        // command, arguments, key, detail, text of the value that must not appear
        {"share_to_app", {{"appPath", 5}}, "appPath", "invalid type: integer, expected a string", "5"},
        {"regroup",
         {{"threshold", 28.5}, {"withPhotos", true}},
         "threshold",
         std::string("invalid type: floating point number, expected ") + kU32,
         "28"},
        {"regroup",
         {{"threshold", -17}, {"withPhotos", true}},
         "threshold",
         std::string("invalid value: negative integer, expected ") + kU32,
         "17"},
        {"regroup",
         {{"threshold", 4294967296u}, {"withPhotos", true}},
         "threshold",
         std::string("invalid value: integer out of range, expected ") + kU32,
         "4294967296"},
        {"regroup",
         {{"threshold", nullptr}},
         "threshold",
         std::string("invalid type: null, expected ") + kU32,
         "~"},
        {"regroup",
         {{"threshold", 1}, {"days", {"2024-01-01", 77}}, {"withPhotos", true}},
         "days",
         "invalid type: integer, expected a string",
         "77"},
        {"regroup",
         {{"threshold", 1}, {"days", "2024-01-01"}, {"withPhotos", true}},
         "days",
         "invalid type: string, expected a sequence of strings",
         "2024"},
        {"regroup",
         {{"threshold", 1}, {"withPhotos", "yes"}},
         "withPhotos",
         "invalid type: string, expected a boolean",
         "yes"},
        {"regroup",
         {{"threshold", 1}, {"withPhotos", false}, {"listId", "7"}},
         "listId",
         std::string("invalid type: string, expected ") + kU32,
         "7"},
        {"scan_folder",
         {{"paths", {{"a", "secret-a"}}}},
         "paths",
         "invalid type: object, expected a sequence of strings",
         "secret-a"},
        {"trash_photos", {{"paths", {"a", nullptr}}}, "paths", "invalid type: null, expected a string", "~"},
        {"undo_trash", {{"batchId", true}}, "batchId", "invalid type: boolean, expected a string", "true"},
        {"export_estimate",
         {{"mode", "Thumbnails"}},
         "mode",
         "invalid value: unknown variant, expected one of `project`, `thumbnails`, `originals`",
         "Thumbnails"},
        {"export_estimate",
         {{"mode", 3}},
         "mode",
         "invalid type: integer, expected one of `project`, `thumbnails`, `originals`",
         "3"},
        {"import_project",
         {{"path", "p"}, {"password", 123456789}},
         "password",
         "invalid type: integer, expected a string",
         "123456789"},
        {"import_project",
         {{"path", "p"}, {"password", {"hunter2"}}},
         "password",
         "invalid type: array, expected a string",
         "hunter2"},
        {"export_project",
         {{"dest", "d"},
          {"mode", "project"},
          {"threshold", 1},
          {"name", "n"},
          {"password", {{"k", "hunter2"}}}},
         "password",
         "invalid type: object, expected a string",
         "hunter2"},
        {"import_project",
         {{"path", "p"}, {"password", "hunter2"}, {"searchRoot", 9}},
         "searchRoot",
         "invalid type: integer, expected a string",
         "hunter2"},
    };
    // ASSERT stops at the first case that unexpectedly succeeds, since r.error() would be
    // meaningless then.
    for (const auto& [cmd, args, key, detail, secret] : cases) {
        const auto r = call(app, cmd, args);
        ASSERT_FALSE(r) << cmd;
        EXPECT_EQ(r.error(), invalid(cmd, key, detail)) << cmd << " " << args;
        EXPECT_EQ(r.error().find(secret), std::string::npos) << r.error();
    }
}

TEST_F(Router, OptionalArgumentsAcceptAbsenceAndNull) {
    // Absent keys and explicit nulls must both get past parsing; the file does not exist, so an
    // error from the handler itself still passes.
    for (const json& args : {json{{"path", "/nowhere"}}, json{{"path", "/nowhere"},
                                                              {"password", nullptr},
                                                              {"searchRoot", nullptr},
                                                              {"restoreRoot", nullptr}}}) {
        const auto r = call(app, "import_project", args);
        EXPECT_FALSE(!r && r.error().starts_with("invalid args")) << (r ? std::string() : r.error());
    }
    const auto r = call(app, "regroup", {{"threshold", 3}, {"days", nullptr}, {"withPhotos", true}});
    EXPECT_FALSE(!r && r.error().starts_with("invalid args")) << (r ? std::string() : r.error());
}

TEST_F(Router, BytesPayloadIsAnArgumentError) {
    // The fourth argument of call marks the payload as bytes; a command that reads a key then
    // fails on that key.
    EXPECT_EQ(
        call(app, "peek_project", json(), true),
        CommandResult(std::unexpected(invalid(
            "peek_project", "path",
            "command peek_project expected a value for key path but the IPC call used a bytes payload"))));
    EXPECT_EQ(call(app, "app_version", json(), true), json("0.5.3"));  // reads no argument
}

TEST_F(Router, TaskCommandsAnswerEachInvocation) {
    std::vector<std::future<CommandResult>> answers;
    for (int i = 0; i < 4; ++i) {
        // A promise cannot be copied, so it is shared through a pointer, which keeps the callback
        // copyable.
        auto p = std::make_shared<std::promise<CommandResult>>();
        answers.push_back(p->get_future());
        // Odd i sends 7 instead of a list, so answers[1] must be the type error while the others
        // reach the handler. The wait below shows that failing and working calls alike are each
        // answered.
        app.invoke({"scan_folder",
                    {{"paths", i % 2 ? json(7) : json::array({(dir / "none").string()})}},
                    false,
                    [p](CommandResult r) { p->set_value(std::move(r)); }});
    }
    for (auto& a : answers) ASSERT_EQ(a.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(answers[1].get(),
              CommandResult(std::unexpected(
                  invalid("scan_folder", "paths", "invalid type: integer, expected a sequence of strings"))));
}

TEST(CommandQueue, RunsJobsInOrderOnOneThreadWithoutBlockingTheCaller) {
    CommandQueue queue;
    std::promise<void> release;
    auto released = release.get_future().share();
    // Guards order and threads, which the queue's thread writes while the test thread reads them
    // afterwards.
    std::mutex m;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 5; ++i) {
        queue.post([&, i] {
            // Job 0 waits on a promise that is set only after every post has returned. A post that
            // blocked or ran the job in place would deadlock here.
            if (i == 0) released.wait();  // a command stuck on a lock
            std::lock_guard lock(m);
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        });
    }
    // Every post has returned while the first job is still waiting.
    release.set_value();
    // Returns once all five jobs have run. The checks that follow need one thread for all of them,
    // and that thread must not be the caller's.
    queue.wait_idle();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

}  // namespace
}  // namespace pelvor::shell::test
