// Exporting: what the file holds in each mode, the groups and keepers it carries, and that a
// failed export leaves the destination as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include "format/container.hpp"
#include "portable/export_project.hpp"
#include "portable_fixture.hpp"
#include "util/injected_faults.hpp"

namespace pelvor::portable {
namespace {

using namespace testing;

// Photos under one root with thumbnails in a folder of their own:
//   a.jpg and trip/b.jpg  the same bytes (an exact pair; b has more pixels, so it is kept)
//   trip/c.jpg            its thumbnail file is gone: its preview does not stand in
//   d.jpg                 no thumbnail at all: its preview (the photo) stands in
// and three records that cannot travel: a library item, one outside the root, one unsafe name.
struct Review {
    World world;
    fs::path root = world.dir / "Photos";
    fs::path thumbs = world.dir / "thumbs";
    std::vector<photo::Record> records;

    Review() {
        write_file(root / "a.jpg", "same bytes");
        write_file(root / "trip" / "b.jpg", "same bytes");
        write_file(root / "trip" / "c.jpg", "photo c");
        write_file(root / "d.jpg", "photo d");
        write_file(root / "unsafe.", "dot");
        write_file(world.dir / "Outside" / "o.jpg", "outside");
        for (auto n : {"a", "b"}) write_file(thumbs / (std::string(n) + ".jpg"), std::string("thumb ") + n);
        records.push_back(record_for(root / "a.jpg", thumbs / "a.jpg", sha_of("same bytes")));
        records.push_back(record_for(root / "trip" / "b.jpg", thumbs / "b.jpg", sha_of("same bytes")));
        records.back().photo.width = 100;
        records.push_back(record_for(root / "trip" / "c.jpg", thumbs / "c.jpg"));
        records.push_back(record_for(root / "d.jpg", thumbs / "unused.jpg"));
        records.back().photo.thumb.reset();
        records.back().phash = u128{0xabc};
        auto library = record_for(root / "a.jpg", thumbs / "a.jpg");
        library.photo.library = true;
        records.push_back(library);
        records.push_back(record_for(world.dir / "Outside" / "o.jpg", thumbs / "a.jpg"));
        records.push_back(record_for(root / "unsafe.", thumbs / "a.jpg"));
        std::lock_guard lock(world.state.mutex);
        world.state.records = records;
        world.state.roots = {root.string()};
    }

    CommandResult run(ExportMode mode, const std::string& dest, std::optional<std::string> password = {}) {
        std::optional<util::Secret> secret;
        if (password) secret.emplace(*password);
        return export_project_command(dest, mode, 10, "Trip", std::move(secret), world.env);
    }
};

format::OpenedProject open(const fs::path& file, std::optional<std::string_view> password = {}) {
    auto opened = format::unseal_project(file, password);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
    return opened ? std::move(*opened) : format::OpenedProject{};
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Export, OriginalsCarryThumbnailsAndPhotosInRecordOrder) {
    Review r;
    const auto dest = r.world.dir / "out" / "trip.zip";
    fs::create_directories(dest.parent_path());
    const auto answer = r.run(ExportMode::Originals, dest.string());
    ASSERT_TRUE(answer) << answer.error();
    const auto file = r.world.dir / "out" / "trip.pelvor";
    EXPECT_EQ(*answer, json::parse(R"({"path":")" + file.string() + R"(","bytes":)" +
                                   std::to_string(fs::file_size(file)) +
                                   R"(,"photos":4,"encrypted":false,)"
                                   R"("skipped":{"library":1,"unsafe_name":1,"outside_roots":1}})"));
    EXPECT_EQ(tree(file.parent_path()), std::vector<std::string>{"trip.pelvor"});  // no temporary file left

    const auto project = open(file);
    EXPECT_EQ(project.header.flags, format::kFlagThumbnails | format::kFlagOriginals);
    const auto& m = project.manifest;
    EXPECT_EQ(m.name, "Trip");
    EXPECT_EQ(m.roots, std::vector<std::string>{r.root.string()});
    EXPECT_EQ(m.settings, (format::ManifestSettings{10, 0.0, 0.0}));
    ASSERT_EQ(m.entries.size(), 4u);
    const std::vector<std::string> paths = {"a.jpg", "trip/b.jpg", "trip/c.jpg", "d.jpg"};
    const std::vector<std::optional<std::uint32_t>> thumbs = {0, 2, std::nullopt, 5};
    const std::vector<std::optional<std::uint32_t>> originals = {1, 3, 4, 6};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.entries[i].path, paths[i]);
        EXPECT_EQ(m.entries[i].thumbnail, thumbs[i]) << i;
        EXPECT_EQ(m.entries[i].original, originals[i]) << i;
        EXPECT_EQ(m.entries[i].size, r.records[i].photo.size);
    }
    EXPECT_EQ(m.entries[0].sha, sha_of("same bytes"));
    EXPECT_EQ(m.entries[2].sha, std::nullopt);
    EXPECT_EQ(m.entries[3].phash, "00000000000000000000000000000abc");
    EXPECT_EQ(m.entries[0].phash, std::nullopt);
    const std::vector<std::string> blobs = {"thumb a", "same bytes", "thumb b", "same bytes",
                                            "photo c", "photo d",    "photo d"};
    ASSERT_EQ(project.blobs.size(), blobs.size());
    for (std::size_t i = 0; i < blobs.size(); ++i) EXPECT_EQ(text(project.blobs[i]), blobs[i]) << i;

    // The exact pair travels with b as its keeper; a, and only a, is not kept.
    ASSERT_EQ(m.groups.size(), 1u);
    EXPECT_EQ(m.groups[0].kind, "exact");
    EXPECT_EQ(m.groups[0].members.size(), 2u);
    EXPECT_EQ(m.groups[0].members[m.groups[0].suggested], 1u);
    EXPECT_FALSE(m.entries[0].kept);
    EXPECT_TRUE(m.entries[1].kept && m.entries[2].kept && m.entries[3].kept);
}

TEST(Export, ModesDecideWhichBlobsTravel) {
    struct Case {
        ExportMode mode;
        std::uint32_t flags;
        std::size_t blobs;
    };
    for (const auto& c :
         {Case{ExportMode::Project, 0, 0}, Case{ExportMode::Thumbnails, format::kFlagThumbnails, 3},
          Case{ExportMode::Originals, format::kFlagThumbnails | format::kFlagOriginals, 7}}) {
        Review r;
        const auto dest = r.world.dir / "p.pelvor";
        ASSERT_TRUE(r.run(c.mode, dest.string()));
        const auto project = open(dest);
        EXPECT_EQ(project.header.flags, c.flags);
        EXPECT_EQ(project.blobs.size(), c.blobs);
        for (const auto& e : project.manifest.entries) {
            EXPECT_TRUE(c.mode == ExportMode::Originals || !e.original);
            EXPECT_TRUE(c.mode != ExportMode::Project || !e.thumbnail);
        }
    }
}

TEST(Export, GroupWhoseKeeperStaysBehindKeepsItsFirstTravellingMember) {
    World w;
    const auto root = w.dir / "P";
    for (auto n : {"x.jpg", "y.jpg", "z.jpg"}) write_file(root / n, "dup");
    std::vector<photo::Record> records;
    for (auto n : {"x.jpg", "y.jpg", "z.jpg"})
        records.push_back(record_for(root / n, root / n, sha_of("dup")));
    records[1].photo.library = true;  // the keeper, and not exportable
    const auto summary =
        export_job(records, {root.string()}, (w.dir / "g").string(), ExportMode::Project, 10, "G", {});
    ASSERT_TRUE(summary) << summary.error();
    const auto m = open(w.dir / "g.pelvor").manifest;
    ASSERT_EQ(m.groups.size(), 1u);
    EXPECT_EQ(m.groups[0].members, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(m.groups[0].suggested, 0u);
    EXPECT_TRUE(m.entries[0].kept);
    EXPECT_FALSE(m.entries[1].kept);

    // With only one member left a group is dropped and its member kept.
    records.resize(2);
    ASSERT_TRUE(
        export_job(records, {root.string()}, (w.dir / "h").string(), ExportMode::Project, 10, "H", {}));
    const auto single = open(w.dir / "h.pelvor").manifest;
    EXPECT_TRUE(single.groups.empty());
    EXPECT_TRUE(single.entries[0].kept);
}

TEST(Export, PasswordSealsTheFileEvenWhenEmpty) {
    Review r;
    const auto dest = r.world.dir / "s.pelvor";
    const auto answer = r.run(ExportMode::Thumbnails, dest.string(), "");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["encrypted"], true);
    EXPECT_EQ(open(dest, "").header.flags, format::kFlagSealed | format::kFlagThumbnails);
    auto wrong = format::unseal_project(dest, "x");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().container()->kind, format::ContainerError::Kind::WrongPassword);
}

TEST(Export, RefusalsAnswerTheirTexts) {
    World w;
    EXPECT_EQ(export_project_command("/tmp/x", ExportMode::Project, 10, "n", {}, w.env).error(),
              "there is nothing to export yet");
    const auto root = w.dir / "P";
    write_file(root / "a.jpg", "a");
    auto record = record_for(root / "a.jpg", root / "a.jpg");
    {
        std::lock_guard lock(w.state.mutex);
        w.state.records = {record};
    }
    EXPECT_EQ(export_project_command("/tmp/x", ExportMode::Project, 10, "n", {}, w.env).error(),
              "this project has no scanned folder to be relative to");
    {
        std::lock_guard lock(w.state.mutex);
        w.state.records[0].photo.library = true;
        w.state.roots = {root.string()};
    }
    EXPECT_EQ(export_project_command((w.dir / "x").string(), ExportMode::Project, 10, "n", {}, w.env).error(),
              "none of these photographs can be exported");
    EXPECT_FALSE(fs::exists(w.dir / "x.pelvor"));

    record.photo.library = false;
    const auto missing_folder = export_job({record}, {root.string()}, (w.dir / "no" / "x").string(),
                                           ExportMode::Project, 10, "n", {});
    EXPECT_EQ(missing_folder.error(), "could not write the file: No such file or directory (os error 2)");
}

// Failures after planning: the earlier project stays whole and no temporary file is left.
TEST(Export, FailureLeavesAnEarlierProjectUntouched) {
    World w;
    const auto out = w.dir / "out";
    write_file(out / "old.pelvor", "the earlier project");
    const auto check_untouched = [&] {
        EXPECT_EQ(read_file(out / "old.pelvor"), "the earlier project");
        EXPECT_EQ(tree(out), std::vector<std::string>{"old.pelvor"});
    };

    // 8 GiB of photo (sparse: nothing is read before the refusal) cannot travel.
    const auto root = w.dir / "P";
    write_file(root / "huge.jpg", "");
    fs::resize_file(root / "huge.jpg", format::kMaxProjectFile);
    const auto huge = export_job({record_for(root / "huge.jpg", root / "none")}, {root.string()},
                                 (out / "old").string(), ExportMode::Originals, 10, "n", {});
    EXPECT_EQ(huge.error(),
              "this project would be larger than 8 GiB and could not be opened again; export thumbnails or "
              "fewer photos");
    check_untouched();
    // Without the photo itself the same review fits.
    EXPECT_TRUE(export_job({record_for(root / "huge.jpg", root / "none")}, {root.string()},
                           (w.dir / "small").string(), ExportMode::Thumbnails, 10, "n", {}));

    // Files that read differently from what they declared (as ones being rewritten would): the
    // first travels without its blob and the project is written again; the second is the answer.
    const std::vector changing = {record_for("/proc/self/stat", root / "none"),
                                  record_for("/proc/self/status", root / "none")};
    const auto changed =
        export_job(changing, {"/proc"}, (out / "old").string(), ExportMode::Originals, 10, "n", {});
    EXPECT_EQ(changed.error(), "a file changed while the project was being written: /proc/self/status");
    check_untouched();
}

// Whatever step of writing the file fails, the answer says so, the earlier project stays whole
// and no temporary file is left; one that a killed export left goes with the next export.
TEST(Export, AFailureAtAnyStepOfWritingKeepsTheEarlierProject) {
    Review r;
    const auto out = r.world.dir / "out";
    const auto file = out / "trip.pelvor";
    const std::string earlier = "the earlier project";
    write_file(file, earlier);
    write_file(out / test::stale_temporary_name(), "half an export");
    ASSERT_TRUE(r.run(ExportMode::Thumbnails, (out / "trip").string()));
    EXPECT_EQ(tree(out), std::vector<std::string>{"trip.pelvor"});
    std::size_t steps = 0;
    {
        test::StepRecorder recorder;
        ASSERT_TRUE(r.run(ExportMode::Thumbnails, (out / "trip").string()));
        steps = recorder.count();
    }
    ASSERT_GE(steps, 6u);
    for (std::size_t n = 1; n <= steps; ++n) {
        write_file(file, earlier);
        auto failed = std::make_shared<test::SeenStep>();
        util::ScopedFileFaults faults(test::fail_nth_step(n, EIO, failed));
        const auto answer = r.run(ExportMode::Thumbnails, (out / "trip").string());
        if (failed->step == util::FileStep::Flush && failed->path == out) continue;  // the new file stands
        ASSERT_FALSE(answer) << n << " " << util::file_step_name(failed->step) << " " << failed->path;
        EXPECT_EQ(answer.error(), "could not write the file: Input/output error (os error 5)")
            << util::file_step_name(failed->step);
        EXPECT_EQ(read_file(file), earlier) << n;
        EXPECT_EQ(tree(out), std::vector<std::string>{"trip.pelvor"}) << n;
    }
}

}  // namespace
}  // namespace pelvor::portable
