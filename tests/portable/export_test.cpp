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
    const json left_out = {
        {{"path", (r.root / "a.jpg").string()}, {"reason", "library"}},
        {{"path", (r.world.dir / "Outside" / "o.jpg").string()}, {"reason", "outside_roots"}},
        {{"path", (r.root / "unsafe.").string()}, {"reason", "unsafe_name"}}};
    EXPECT_EQ(*answer, json({{"path", file.string()},
                             {"bytes", fs::file_size(file)},
                             {"photos", 4},
                             {"encrypted", false},
                             {"skipped", {{"library", 1}, {"unsafe_name", 1}, {"outside_roots", 1}}},
                             {"unreadable", 0},
                             {"left_out", left_out}}));
    // The estimate names the same photos, as it counts them.
    const auto estimate = export_estimate_command(ExportMode::Originals, r.world.env);
    ASSERT_TRUE(estimate) << estimate.error();
    EXPECT_EQ((*estimate)["skipped"], (*answer)["skipped"]);
    EXPECT_EQ((*estimate)["left_out"], left_out);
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

// Files that gave no picture travel with the project, but it does not say to keep them, and two
// identical damaged copies form no group: only the photo that was read is kept.
TEST(Export, FilesThatGaveNoPictureAreNeitherKeptNorGrouped) {
    World w;
    const auto root = w.dir / "P";
    write_file(root / "good.jpg", "a photo");
    for (auto n : {"empty.jpg", "empty copy.jpg"}) write_file(root / n, "");
    write_file(root / "notes.png", "a shopping list");
    write_file(root / "y.avif", "never decoded, still a photo");
    std::vector<photo::Record> records;
    for (auto n : {"good.jpg", "empty.jpg", "empty copy.jpg", "notes.png", "y.avif"})
        records.push_back(record_for(root / n, root / n, sha_of(n[0] == 'e' ? "" : n)));
    for (std::size_t i = 1; i < records.size(); ++i) records[i].photo.blur.reset();
    const auto summary =
        export_job(records, {root.string()}, (w.dir / "u").string(), ExportMode::Project, 10, "U", {});
    ASSERT_TRUE(summary) << summary.error();
    const auto m = open(w.dir / "u.pelvor").manifest;
    ASSERT_EQ(m.entries.size(), 5u);
    std::vector<bool> kept;
    for (const auto& e : m.entries) kept.push_back(e.kept);
    EXPECT_EQ(kept, (std::vector<bool>{true, false, false, false, true}));
    EXPECT_TRUE(m.groups.empty());
}

// `count` records as a scan of a camera's folders leaves them: content and photo hashes,
// measures, verdicts, places, colours, every value a little different.
std::vector<photo::Record> scanned_records(const fs::path& root, std::size_t count) {
    std::vector<photo::Record> out;
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    const auto next = [&] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    };
    const auto unit = [&] { return static_cast<double>(next() % 10000) / 10000.0; };
    for (std::size_t i = 0; i < count; ++i) {
        photo::Record r;
        photo::Photo& p = r.photo;
        const std::string folder = "2024-0" + std::to_string(1 + i / 200 % 9) + " trip";
        p.name = "IMG_" + std::to_string(1000 + i) + ".JPG";
        p.path = (root / folder / p.name).string();
        p.size = 2000000 + next() % 6000000;
        p.width = 6000;
        p.height = 4000;
        p.taken = 1714564800 + static_cast<std::int64_t>(i) * 97;
        p.blur = 200.0 * unit();
        p.preview = p.path;
        p.format = "JPG";
        p.device = i % 3 == 0 ? "Pixel 8" : "Lumix G9";
        p.lat = 43.0 + unit();
        p.lon = 5.0 + unit();
        p.measurements.focus = unit();
        p.measurements.soft_share = static_cast<float>(unit());
        p.measurements.faces = static_cast<std::uint16_t>(i % 4);
        p.measurements.underexposed = static_cast<float>(unit());
        p.measurements.overexposed = static_cast<float>(unit());
        p.colour = photo::Colour{static_cast<float>(360.0 * unit()), static_cast<float>(unit())};
        p.bad_shot.blur = static_cast<float>(unit());
        if (i % 5 == 0) p.bad_shot.underexposed = static_cast<float>(unit());
        r.sha = sha_of(p.path);
        r.phash = u128{next()} << 64 | u128{next()};
        r.modified = p.taken + 3600;
        out.push_back(std::move(r));
    }
    return out;
}

// The estimate counts what the writer writes: findings only of 10 and 1,000 photos, and of
// 5,000 (estimated from a sample), with and without a password, come within a quarter of the
// file itself.
TEST(ExportEstimate, FindingsOnlyComeWithinAQuarterOfTheFile) {
    for (const std::size_t count : {10u, 1000u, 5000u}) {
        World w;
        const auto root = w.dir / "Photos";
        {
            std::lock_guard lock(w.state.mutex);
            w.state.records = scanned_records(root, count);
            w.state.roots = {root.string()};
        }
        const auto estimate = export_estimate_command(ExportMode::Project, w.env);
        ASSERT_TRUE(estimate) << estimate.error();
        EXPECT_EQ((*estimate)["photos"], count);
        const double estimated = (*estimate)["bytes"].get<double>();
        for (const bool sealed : {false, true}) {
            std::optional<util::Secret> secret;
            if (sealed) secret.emplace("pass word");
            const auto dest = w.dir / (sealed ? "sealed" : "plain");
            const auto written = export_project_command(dest.string(), ExportMode::Project, 10, "Photos",
                                                        std::move(secret), w.env);
            ASSERT_TRUE(written) << written.error();
            const double real = static_cast<double>(fs::file_size(dest.string() + ".pelvor"));
            EXPECT_NEAR(estimated, real, real / 4) << count << " photos, " << (sealed ? "sealed" : "plain");
        }
    }
}

// With previews and with the photos, the blobs make the file: the estimate counts the same ones
// as the writer (a preview stands in for a missing thumbnail, a thumbnail file that is gone
// counts for nothing), at their sizes on disk.
TEST(ExportEstimate, CountsTheBlobsTheWriterReads) {
    World w;
    const auto root = w.dir / "Photos";
    const auto thumbs = w.dir / "thumbs";
    std::vector<photo::Record> records;
    for (int i = 0; i < 4; ++i) {
        const auto name = "p" + std::to_string(i) + ".jpg";
        write_file(root / name, std::string(200000 + 1000 * i, char('a' + i)));
        if (i != 1) write_file(thumbs / name, std::string(20000 + 100 * i, char('k' + i)));
        records.push_back(record_for(root / name, thumbs / name, sha_of(name)));
    }
    records[2].photo.thumb.reset();  // its preview, the photo itself, stands in
    {
        std::lock_guard lock(w.state.mutex);
        w.state.records = records;
        w.state.roots = {root.string()};
    }
    for (const auto mode : {ExportMode::Thumbnails, ExportMode::Originals}) {
        const auto estimate = export_estimate_command(mode, w.env);
        ASSERT_TRUE(estimate) << estimate.error();
        const auto dest = w.dir / "out.pelvor";
        ASSERT_TRUE(export_project_command(dest.string(), mode, 10, "Photos", {}, w.env));
        const double real = static_cast<double>(fs::file_size(dest));
        EXPECT_NEAR((*estimate)["bytes"].get<double>(), real, real / 100) << int(mode);
    }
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
