// What the page (or anyone who can reach the command surface) may send that a well-behaved page
// would not: requests nested without end, FIFOs where files belong, relative folders; and what
// the program may write on its own: nothing outside its own folders, models or not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness/harness_client.hpp"
#include "photo/formats/decoders.hpp"
#include "platform/folders.hpp"
#include "scan/photo_fixture.hpp"

namespace pelvor::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// A hung command would never answer: every call here gives up after this long.
constexpr auto kGuard = 20s;

json ok(const Answer& a) {
    EXPECT_TRUE(a.ok) << a.err.value_or("");
    return a.ok.value_or(json());
}

// A request whose arguments hold one key nested `depth` arrays deep (the request itself and its
// arguments object are two more levels).
std::string nested_request(std::size_t depth) {
    return R"({"cmd":"app_version","args":{"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
}

TEST(UntrustedInput, DeeplyNestedRequestsAreRefusedAndTheProcessLivesOn) {
    HarnessClient h;
    // 100,000 levels in 200 KB: parsed and copied, it would exhaust the stack.
    h.send_line(nested_request(100000));
    EXPECT_EQ(h.next_answer_line(kGuard),
              json({{"err", "invalid request: the arguments nest deeper than 512 levels"}}));
    // 512 levels in all pass, 513 do not.
    h.send_line(nested_request(510));
    EXPECT_EQ(h.next_answer_line(kGuard), json({{"ok", "0.5.3"}}));
    h.send_line(nested_request(511));
    EXPECT_EQ(h.next_answer_line(kGuard),
              json({{"err", "invalid request: the arguments nest deeper than 512 levels"}}));
    h.send_line(R"({"cmd":"app_version","args":{"x":"[[[[[[[[[[[[ brackets in a string do not count"}})");
    EXPECT_EQ(h.next_answer_line(kGuard), json({{"ok", "0.5.3"}}));
    EXPECT_EQ(h.call("app_version", json::object(), kGuard).ok, json("0.5.3"));
    EXPECT_EQ(h.finish(), 0);
}

TEST(UntrustedInput, FifosAreRefusedWithoutWaiting) {
    HarnessClient h;
    const auto dir = h.root() / "fifos";
    fs::create_directories(dir);
    for (const auto* name : {"trip.pelvor", "shot.nef", "shot.heic"})
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);

    const auto project = (dir / "trip.pelvor").string();
    EXPECT_EQ(h.call("peek_project", {{"path", project}}, kGuard).err,
              "could not read the file: Invalid argument (os error 22)");
    // The peek runs with the other quick commands: they are not held up behind it.
    EXPECT_EQ(h.call("app_version", json::object(), kGuard).ok, json("0.5.3"));
    EXPECT_EQ(h.call("import_project", {{"path", project}}, kGuard).err,
              "could not read the file: Invalid argument (os error 22)");
    EXPECT_EQ(h.call("detail_preview", {{"path", (dir / "shot.nef").string()}}, kGuard).err,
              "Invalid argument (os error 22)");
    EXPECT_EQ(h.call("detail_preview", {{"path", (dir / "shot.heic").string()}}, kGuard).err,
              "could not decode");

    // A photo that became a FIFO after the scan travels without its file.
    const auto root = h.root() / "Photos";
    write_jpeg(root / "a.jpg", 64, 48, 1);
    write_jpeg(root / "b.jpg", 64, 48, 2);
    EXPECT_EQ(ok(h.call("scan_folder", {{"paths", {root.string()}}}, kGuard)), json(2));
    fs::remove(root / "b.jpg");
    ASSERT_EQ(::mkfifo((root / "b.jpg").c_str(), 0600), 0);
    const auto dest = (h.root() / "out.pelvor").string();
    const auto exported = ok(h.call(
        "export_project", {{"dest", dest}, {"mode", "originals"}, {"threshold", 10}, {"name", "F"}}, kGuard));
    EXPECT_EQ(exported["photos"], 2);
    EXPECT_EQ(ok(h.call("peek_project", {{"path", dest}}, kGuard))["photos"],
              3);  // two thumbnails, one photo
    EXPECT_EQ(h.finish(), 0);
}

TEST(UntrustedInput, RelativeFoldersAreRefused) {
    HarnessClient h;  // runs in its temporary folder, which must stay as it is
    const auto root = h.root() / "Photos";
    write_jpeg(root / "a.jpg", 64, 48, 1);
    EXPECT_EQ(ok(h.call("scan_folder", {{"paths", {root.string()}}}, kGuard)), json(1));
    const auto before = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(h.root())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }();

    EXPECT_EQ(
        h.call("export_project",
               {{"dest", "relative.pelvor"}, {"mode", "project"}, {"threshold", 10}, {"name", "R"}}, kGuard)
            .err,
        "relative.pelvor: Invalid argument (os error 22)");
    const auto project = (h.root() / "r.pelvor").string();
    ok(h.call("export_project", {{"dest", project}, {"mode", "originals"}, {"threshold", 10}, {"name", "R"}},
              kGuard));
    EXPECT_EQ(h.call("import_project", {{"path", project}, {"restoreRoot", "relative/restore"}}, kGuard).err,
              "relative/restore: Invalid argument (os error 22)");
    EXPECT_EQ(h.call("import_project", {{"path", project}, {"searchRoot", "relative"}}, kGuard).err,
              "relative: Invalid argument (os error 22)");
    EXPECT_EQ(
        h.call("import_project", {{"path", project}, {"searchRoot", std::string("/tmp\0/x", 7)}}, kGuard).err,
        std::string("/tmp\0/x: Invalid argument (os error 22)", 39));

    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(h.root())) after.push_back(e.path().filename().string());
    std::sort(after.begin(), after.end());
    auto expected = before;
    expected.push_back("r.pelvor");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
    EXPECT_EQ(h.finish(), 0);
}

// The same scene at two JPEG qualities: a similar pair, which the embedding model reviews.
void write_scene(const fs::path& file, int quality) {
    photo::Picture p;
    p.width = 160;
    p.height = 120;
    p.layout = photo::PixelLayout::RGB;
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            p.px8.insert(p.px8.end(), {std::uint8_t(x * 255 / p.width),
                                       std::uint8_t(((x / 20 + y / 20) % 2) * 200), std::uint8_t(y * 2)});
    const auto bytes = photo::encode_jpeg(p, quality);
    ASSERT_TRUE(bytes);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
}

TEST(UntrustedInput, TheModelRuntimeWritesNothingOutsideTheProgramsFolders) {
    const auto models = platform::executable_dir() / "models";
    for (const auto* m : {"face_detection_yunet_2023mar.onnx", "mobilenetv2.onnx"})
        if (!fs::exists(models / m)) GTEST_SKIP() << m << " is not beside the harness";

    HarnessClient h;
    const auto root = h.root() / "Photos";
    write_scene(root / "a.jpg", 90);
    write_scene(root / "b.jpg", 70);
    EXPECT_EQ(ok(h.call("scan_folder", {{"paths", {root.string()}}})), json(2));
    const auto result = ok(h.call("regroup", {{"threshold", 10}, {"withPhotos", true}}));
    // Both models ran: the face measures are there (no face is a count of 0), and the pair was
    // reviewed picture by picture.
    ASSERT_EQ(result["photos"].size(), 2u);
    EXPECT_EQ(result["photos"][0]["measurements"]["faces"], 0);
    ASSERT_EQ(result["groups"].size(), 1u);
    bool reviewed = false;
    for (const auto& p : h.events("scan-progress")) reviewed = reviewed || p["phase"] == 3;
    EXPECT_TRUE(reviewed);
    EXPECT_EQ(h.finish(), 0);

    // Everything in the per-user folders is the program's own, or a folder on the way to it.
    const auto within = [](const fs::path& p, const fs::path& folder) {
        const auto rel = p.lexically_relative(folder);
        return !rel.empty() && *rel.begin() != "..";
    };
    std::vector<std::string> foreign;
    for (const auto& top : {h.home(), h.data_home(), h.cache_home(), h.config_home()}) {
        if (!fs::exists(top)) continue;
        for (const auto& e : fs::recursive_directory_iterator(top)) {
            const auto& p = e.path();
            const bool ours = within(p, h.app_data()) || within(p, h.local_data()) ||
                              within(h.app_data(), p) || within(h.local_data(), p);
            if (!ours) foreign.push_back(p.string());
        }
    }
    EXPECT_EQ(foreign, std::vector<std::string>{});
}

}  // namespace
}  // namespace pelvor::test
