// An export or an import killed while it writes leaves temporary files in the folders it was
// writing to; the next start of the program removes them, and nothing that is not its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>

#include "harness/harness_client.hpp"
#include "platform/folders.hpp"
#include "portable/import_staging.hpp"
#include "portable_fixture.hpp"
#include "scan/photo_fixture.hpp"
#include "util/injected_faults.hpp"

namespace pelvor::portable {
namespace {

using namespace testing;
using test::HarnessClient;
using json = nlohmann::ordered_json;

constexpr int kKilled = 128 + 9;

struct KilledWrites : ::testing::Test {
    TempDir temp;
    fs::path base = temp.path();
    fs::path photos = base / "Photos";
    fs::path out = base / "out";
    fs::path restored = base / "restored";
    fs::path project = out / "trip.pelvor";
    // Named like a temporary file of a process that is gone, in a folder the program only reads.
    fs::path foreign = photos / test::stale_temporary_name();

    KilledWrites() {
        for (int i = 0; i < 8; ++i)
            test::write_jpeg(photos / (i % 2 ? "a" : "b") / ("p" + std::to_string(i) + ".jpg"), 320, 240, i);
        write_file(foreign, "not the program's");
        fs::create_directories(out);
    }

    // One set of per-user folders for every start; with `kill_at`, the file layer's steps are
    // counted (0) or the process is killed before that step.
    HarnessClient::Options start(std::optional<std::uint64_t> kill_at = std::nullopt,
                                 std::vector<std::pair<std::string, std::string>> extra = {}) const {
        HarnessClient::Options o;
        o.env = {{"HOME", (base / "home").string()},
                 {"XDG_DATA_HOME", (base / "data").string()},
                 {"XDG_CACHE_HOME", (base / "cache").string()},
                 {"XDG_CONFIG_HOME", (base / "config").string()}};
        if (kill_at) o.env.emplace_back("PELVOR_HARNESS_KILL_AT_STEP", std::to_string(*kill_at));
        o.env.insert(o.env.end(), extra.begin(), extra.end());
        return o;
    }
    // Where each run lists the folders it writes into besides the program's own.
    fs::path lists() const { return base / "data" / platform::kAppIdentifier / "writing"; }
    // A start that does nothing: it sweeps what earlier runs left and ends.
    void restart() const {
        HarnessClient h(start());
        EXPECT_EQ(h.finish(), 0);
    }
    json export_args() const {
        return {{"dest", project.string()}, {"mode", "originals"}, {"threshold", 10}, {"name", "Trip"}};
    }
    json import_args() const { return {{"path", project.string()}, {"restoreRoot", restored.string()}}; }

    // Runs the commands in one process that counts its steps (kill_at 0) or is killed before step
    // `kill_at`; answers the steps counted, or none when it was killed.
    std::optional<std::uint64_t> run(std::uint64_t kill_at, bool scan, const std::string& cmd,
                                     const json& args) const {
        HarnessClient h(start(kill_at));
        if (scan) {
            EXPECT_TRUE(h.call("scan_folder", {{"paths", {photos.string()}}}).ok);
        }
        h.start(cmd, args);
        const int status = h.finish();
        if (status == kKilled) return std::nullopt;
        EXPECT_EQ(status, 0);
        const auto closing = h.next_answer_line(std::chrono::milliseconds(0));
        return closing ? (*closing)["file_steps"].get<std::uint64_t>() : 0;
    }
};

TEST_F(KilledWrites, AKilledExportLeavesNothingAfterTheNextStart) {
    {
        // Renditions, the scan cache and the project made once, so that every later run takes
        // the same steps.
        HarnessClient h(start());
        ASSERT_TRUE(h.call("scan_folder", {{"paths", {photos.string()}}}).ok);
        ASSERT_TRUE(h.call("export_project", export_args()).ok);
        EXPECT_EQ(h.finish(), 0);
    }
    restart();
    const auto scan_steps = run(0, false, "scan_folder", {{"paths", {photos.string()}}});
    const auto all_steps = run(0, true, "export_project", export_args());
    ASSERT_TRUE(scan_steps && all_steps && *all_steps > *scan_steps + 4);
    restart();

    bool left_some = false;
    for (std::uint64_t j = 1; j <= 4; ++j) {
        const auto k = *scan_steps + (*all_steps - *scan_steps) * j / 5;
        EXPECT_FALSE(run(k, true, "export_project", export_args())) << k << ": not killed";
        left_some = left_some || !test::temporaries_below(out).empty();
        restart();
        EXPECT_TRUE(test::temporaries_below(out).empty()) << "killed before step " << k;
    }
    EXPECT_TRUE(left_some) << "no kill fell while the project was written";
    EXPECT_EQ(read_file(foreign), "not the program's");
}

// A run that ends normally leaves no list of the folders it wrote to: the next start has nothing
// of theirs to look at.
TEST_F(KilledWrites, NoListIsLeftAfterANormalExportOrImport) {
    HarnessClient h(start());
    ASSERT_TRUE(h.call("scan_folder", {{"paths", {photos.string()}}}).ok);
    ASSERT_TRUE(h.call("export_project", export_args()).ok);
    EXPECT_TRUE(test::entry_names(lists()).empty()) << "after the export";
    ASSERT_TRUE(h.call("import_project", import_args()).ok);
    EXPECT_TRUE(test::entry_names(lists()).empty()) << "after the import";
    EXPECT_EQ(h.finish(), 0);
    EXPECT_TRUE(test::entry_names(lists()).empty());
}

// The sweep of what a killed run left never holds up a command: while every open of the folder
// it wrote to waits (a network share that has gone away), the first command answers; the folder
// is cleared once the open goes through.
TEST_F(KilledWrites, ACommandAnswersWhileARememberedFolderHangs) {
    {
        HarnessClient h(start());
        ASSERT_TRUE(h.call("scan_folder", {{"paths", {photos.string()}}}).ok);
        ASSERT_TRUE(h.call("export_project", export_args()).ok);
        EXPECT_EQ(h.finish(), 0);
    }
    const auto scan_steps = run(0, false, "scan_folder", {{"paths", {photos.string()}}});
    const auto all_steps = run(0, true, "export_project", export_args());
    ASSERT_TRUE(scan_steps && all_steps && *all_steps > *scan_steps + 4);
    // A kill that leaves half a project behind, and the list that names its folder.
    for (std::uint64_t j = 1; j <= 4 && test::temporaries_below(out).empty(); ++j)
        run(*scan_steps + (*all_steps - *scan_steps) * j / 5, true, "export_project", export_args());
    ASSERT_FALSE(test::temporaries_below(out).empty()) << "no kill fell while the project was written";
    ASSERT_FALSE(test::entry_names(lists()).empty());

    HarnessClient h(start(std::nullopt, {{"PELVOR_HARNESS_HOLD_OPENS", out.string()}}));
    const auto version = h.call("app_version");
    EXPECT_TRUE(version.ok) << version.err.value_or("no answer");
    // A write elsewhere does not wait for the held folder either.
    ASSERT_TRUE(h.call("scan_folder", {{"paths", {photos.string()}}}).ok);
    auto elsewhere = export_args();
    elsewhere["dest"] = (base / "elsewhere.pelvor").string();
    const auto exported = h.call("export_project", elsewhere);
    EXPECT_TRUE(exported.ok) << exported.err.value_or("no answer");
    EXPECT_FALSE(test::temporaries_below(out).empty()) << "the held folder was cleared";
    EXPECT_EQ(h.finish(), 0);
    EXPECT_TRUE(test::temporaries_below(out).empty());
    EXPECT_TRUE(test::entry_names(lists()).empty());
    EXPECT_EQ(read_file(foreign), "not the program's");
}

// Every regular file below `folder`, by its path relative to it, with its bytes.
std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            out[it->path().lexically_relative(folder).string()] = read_file(it->path());
    return out;
}

// An import killed before any step of its file layer loses nothing: the next start leaves no
// temporary file, every photo it had put in place is whole, and the next import finds or writes
// every photo, keeping those that are there.
TEST_F(KilledWrites, AnImportKilledAtAnyStepLosesNothing) {
    {
        HarnessClient h(start());
        ASSERT_TRUE(h.call("scan_folder", {{"paths", {photos.string()}}}).ok);
        ASSERT_TRUE(h.call("export_project", export_args()).ok);
        EXPECT_EQ(h.finish(), 0);
    }
    const auto originals = files_below(photos);
    ASSERT_EQ(originals.size(), 9u);  // the photos and the foreign temporary name
    // Every import starts from no restored photo and no previews folder.
    const auto afresh = [&] {
        fs::remove_all(restored);
        fs::remove_all(base / "cache");
    };
    afresh();
    restart();
    const auto steps = run(0, false, "import_project", import_args());
    ASSERT_TRUE(steps && *steps > 8);

    bool left_some = false;
    for (std::uint64_t k = 1; k <= *steps; ++k) {
        const std::string where = "killed before step " + std::to_string(k) + " of " + std::to_string(*steps);
        afresh();
        EXPECT_FALSE(run(k, false, "import_project", import_args())) << where << ": not killed";
        left_some = left_some || !test::temporaries_below(restored).empty() ||
                    !test::temporaries_below(base / "cache").empty();
        HarnessClient h(start());
        const auto again = h.call("import_project", import_args());
        ASSERT_TRUE(again.ok) << where << ": " << again.err.value_or("");
        EXPECT_EQ((*again.ok)["resolved"], 8) << where;
        EXPECT_EQ((*again.ok)["restored"].get<int>() + (*again.ok)["kept_existing"].get<int>(), 8) << where;
        EXPECT_EQ((*again.ok)["not_restored"], json::array()) << where;
        EXPECT_EQ(h.finish(), 0);
        EXPECT_TRUE(test::temporaries_below(restored).empty()) << where;
        EXPECT_TRUE(test::temporaries_below(base / "cache").empty()) << where;
        for (const auto& [relative, bytes] : files_below(restored))
            EXPECT_TRUE(originals.contains(relative) && originals.at(relative) == bytes)
                << where << ": " << relative;
        EXPECT_EQ(files_below(restored).size(), 8u) << where;
        EXPECT_EQ(files_below(photos), originals) << where;
    }
    EXPECT_TRUE(left_some) << "no kill fell while the photos were restored";
}

// The same onto a disk that holds only some of the photos: the import fails at every run, and
// whatever step it is killed at, the next start leaves neither a photo nor a temporary file there.
TEST_F(KilledWrites, AnImportOntoAFullDiskKilledAtAnyStepLeavesNothing) {
    {
        HarnessClient h(start());
        ASSERT_TRUE(h.call("scan_folder", {{"paths", {photos.string()}}}).ok);
        ASSERT_TRUE(h.call("export_project", export_args()).ok);
        EXPECT_EQ(h.finish(), 0);
    }
    std::uintmax_t total = 0;
    for (const auto& [relative, bytes] : files_below(photos)) total += bytes.size();
    SmallFileSystem small(std::to_string(total / 2 / 4096 * 4096));
    if (!small.mounted())
        GTEST_SKIP() << "a small file system cannot be mounted here: " << std::strerror(errno);
    json args = import_args();
    args["restoreRoot"] = (small.path() / "restored").string();
    const auto afresh = [&] {
        fs::remove_all(small.path() / "restored");
        fs::remove_all(base / "cache");
    };
    afresh();
    restart();
    std::uint64_t steps = 0;
    {
        HarnessClient h(start(0));
        const auto failed = h.call("import_project", args);
        ASSERT_TRUE(failed.err) << failed.ok->dump();
        EXPECT_TRUE(failed.err->starts_with(kNoSpaceForOriginals)) << *failed.err;
        EXPECT_EQ(h.finish(), 0);
        steps = (*h.next_answer_line(std::chrono::milliseconds(0)))["file_steps"].get<std::uint64_t>();
    }
    ASSERT_GT(steps, 4u);
    for (std::uint64_t k = 1; k <= steps; ++k) {
        const std::string where = "killed before step " + std::to_string(k) + " of " + std::to_string(steps);
        afresh();
        EXPECT_FALSE(run(k, false, "import_project", args)) << where << ": not killed";
        restart();
        EXPECT_EQ(files_below(small.path()), (std::map<std::string, std::string>{})) << where;
        EXPECT_TRUE(test::temporaries_below(base / "cache").empty()) << where;
    }
}

}  // namespace
}  // namespace pelvor::portable
