/*
 * Tests how a pending project path is chosen from the command line and how the app gives it out.
 * pending_after feeds argument lists to take_project_from_args and reads the path it left in a
 * PendingOpen. The cases cover letter case of the extension, near-miss names, folders, missing
 * files, relative paths and links. The last test checks that the app, built with such arguments,
 * hands the path out to exactly one take_pending_project call.
 */
#include <gtest/gtest.h>

#include "shell/commands.hpp"
#include "shell_fixture.hpp"

namespace pelvor::shell::test {
namespace {

// Puts the program name first, so the arguments look like a full argv; the result is the stored
// path, or nullopt when no argument was taken.
std::optional<std::string> pending_after(std::vector<std::string> args) {
    args.insert(args.begin(), "pelvor");
    PendingOpen pending;
    take_project_from_args(args, pending);
    return pending.path;
}

TEST(ProjectArgs, TakesTheFirstExistingProjectFile) {
    TempDir dir;
    for (const char* name : {"trip.pelvor", "b.PELVOR", "c.Pelvor", "archive.tar.pelvor", ".pelvor", "pelvor",
                             "x.pelvo", "x.pelvorx", "x.pelvor.bak", "x.pelvör"}) {
        write_file(dir / name, "x");
    }
    // A folder that carries the extension; its case below expects nothing taken, so only files
    // qualify.
    std::filesystem::create_directories(dir / "folder.pelvor");
    const auto at = [&](const char* name) { return (dir / name).string(); };

    // Each case pairs the arguments after the program name with the path expected; e.g. a missing
    // file and then b.PELVOR yields b.PELVOR, and c.Pelvor before trip.pelvor yields c.Pelvor, the
    // first of the two.
    const std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> cases = {
        {{}, std::nullopt},
        {{at("trip.pelvor")}, at("trip.pelvor")},
        {{at("missing.pelvor"), at("b.PELVOR")}, at("b.PELVOR")},
        {{at("c.Pelvor"), at("trip.pelvor")}, at("c.Pelvor")},
        {{at("folder.pelvor")}, std::nullopt},
        {{at(".pelvor"), at("pelvor"), at("x.pelvo"), at("x.pelvorx"), at("x.pelvor.bak"), at("x.pelvör")},
         std::nullopt},
        {{at("archive.tar.pelvor")}, at("archive.tar.pelvor")},
        {{"--open", at("trip.pelvor")}, at("trip.pelvor")},
        {{std::string("\xff.pelvor")}, std::nullopt},
    };
    for (const auto& [args, expected] : cases) {
        // Streams the first argument so that a failure shows which case it was.
        EXPECT_EQ(pending_after(args), expected) << (args.empty() ? "" : args.front());
    }
}

TEST(ProjectArgs, KeepsARelativePathAsWrittenAndFollowsLinks) {
    TempDir dir;
    write_file(dir / "trip.PELVOR", "x");
    std::filesystem::create_symlink(dir / "trip.PELVOR", dir / "link.pelvor");
    // The link's target never exists, so this link is skipped and the next argument is taken.
    std::filesystem::create_symlink(dir / "gone", dir / "dangling.pelvor");
    // The working folder belongs to the whole process; it is put back at the end, and EXPECT
    // failures do not stop the test before that.
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(pending_after({"trip.PELVOR"}), "trip.PELVOR");
    EXPECT_EQ(pending_after({"./trip.PELVOR"}), "./trip.PELVOR");
    EXPECT_EQ(pending_after({"dangling.pelvor", "link.pelvor"}), "link.pelvor");
    std::filesystem::current_path(old);
}

TEST(ProjectArgs, ThePendingProjectIsTakenOnce) {
    TempDir dir;
    write_file(dir / "trip.pelvor", "x");
    RecordingEmitter events;
    App app(folders_in(dir.path()), events, {"pelvor", (dir / "trip.pelvor").string()});
    // No explicit setup: the first command still finds the project in place.
    EXPECT_EQ(call(app, "take_pending_project"), json((dir / "trip.pelvor").string()));
    // The first take emptied it, so the second answers null.
    EXPECT_EQ(call(app, "take_pending_project"), json(nullptr));
    app.setup();  // runs once only: nothing refills it
    EXPECT_EQ(call(app, "take_pending_project"), json(nullptr));
}

}  // namespace
}  // namespace pelvor::shell::test
