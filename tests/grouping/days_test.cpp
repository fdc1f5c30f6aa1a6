/*
 * Tests the day summaries. days_command groups the records already in ScanState by local day.
 * photos_days_command and photos_day_detail_command walk a library folder on disk and answer only
 * for the day keys asked. InUtc pins TZ to UTC and gives each test its own temporary folder, whose
 * "cache" subfolder is the local data folder where previews are written. Files get fixed
 * modification times and either real JPEG bytes or bytes no decoder takes, so counts, byte sums,
 * covers and preview paths per day can be checked exactly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "grouping/commands.hpp"
#include "grouping/day_key.hpp"
#include "photo/fixtures.hpp"
#include "photo/rendition/rendition.hpp"
#include "records.hpp"

using namespace pelvor;
using namespace pelvor::photo::testing;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Runs the test in UTC so that day keys do not depend on the machine's zone.
class InUtc : public ::testing::Test {
protected:
    // Saves TZ before overwriting it so TearDown can restore it; the test name in the folder keeps
    // tests from sharing files.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) old_ = tz;
        setenv("TZ", "UTC0", 1);
        dir = pelvor::test::temp_folder(
            "days-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        folders.local_data = dir / "cache";
        library = dir / "Pictures";
        fs::create_directories(library);
    }
    void TearDown() override {
        fs::remove_all(dir);
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
    }

    Env env() { return Env{state, cancel, events, folders}; }

    fs::path dir, library;
    ScanState state;
    Cancel cancel{false};
    NullEmitter events;
    platform::Folders folders;

private:
    std::optional<std::string> old_;
};

// Matches day_key_test, where 1'714'514'400 is 22:00 UTC on April 30, two hours earlier.
constexpr std::int64_t kMay1 = 1'714'521'600;  // 2024-05-01 00:00 UTC
constexpr std::int64_t kDay = 86'400;

void set_mtime(const fs::path& file, std::int64_t t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    // An ASSERT in a void helper leaves only the helper on failure; the test itself goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A file of exactly `bytes` bytes that no decoder takes, modified at `t`.
void undecodable(const fs::path& file, std::size_t bytes, std::int64_t t) {
    write_file(file, Buf(bytes, 'x'));
    set_mtime(file, t);
}

// A real JPEG modified at `t`, with an EXIF date taken when `exif_date` is given.
void photo_file(const fs::path& file, std::int64_t t, const std::string& exif_date = "") {
    Buf jpg = jpeg(gradient(6, 4));
    // An empty date means no EXIF block, so the day comes from the modification time.
    if (!exif_date.empty()) {
        ExifFields fields;
        fields.date = exif_date;
        jpg = with_app1(jpg, exif_tiff(fields));
    }
    write_file(file, jpg);
    set_mtime(file, t);
}

// The answer as the page receives it, read back.
nlohmann::json days_answer(const CommandResult& r) {
    // EXPECT rather than ASSERT: a failed command yields null JSON, so the comparison that follows
    // fails too.
    EXPECT_TRUE(r) << r.error();
    return r ? nlohmann::json::parse(dump_json(*r)) : nlohmann::json();
}

}  // namespace

TEST_F(InUtc, DaysOfTheScan) {
    auto e = env();
    EXPECT_EQ(days_answer(grouping::days_command(e)), Json::array());
    // Pairs of (taken, bytes). 2024-05-01 holds records 1,2,3,5,6: count 5, bytes 100+200+300+1+1
    // = 602. Covers are the first four in record order, each its thumbnail if set (even k) else
    // its path, so record 6 gives none. kMay1 - 122 days is 2023-12-31. The last time is past
    // day_key's range and lands under the key "". Days come sorted by key, so "" comes first.
    const std::vector<std::pair<std::int64_t, std::uint64_t>> taken = {
        {kMay1 + kDay, 100},     {kMay1, 100},     {kMay1 + 100, 200}, {kMay1 + 200, 300},
        {kMay1 - 122 * kDay, 5}, {kMay1 + 300, 1}, {kMay1 + 400, 1},   {8'210'266'876'800, 7}};
    for (std::size_t k = 0; k < taken.size(); ++k) {
        auto r = pelvor::testing::record("/p/" + std::to_string(k) + ".jpg", taken[k].second);
        r.photo.taken = taken[k].first;
        r.photo.blur = 2.0;
        if (k % 2 == 0) r.photo.thumb = "/thumbs/" + std::to_string(k) + ".jpg";
        state.records.push_back(r);
    }
    // A photo that gave no picture (no measures) counts in no day, nor gives its day a cover.
    auto broken = pelvor::testing::record("/p/broken.jpg", 1000);
    broken.photo.taken = kMay1 + 500;
    state.records.insert(state.records.begin(), broken);
    EXPECT_EQ(days_answer(grouping::days_command(e)), Json::parse(R"([
        {"key":"","count":1,"bytes":7,"covers":["/p/7.jpg"]},
        {"key":"2023-12-31","count":1,"bytes":5,"covers":["/thumbs/4.jpg"]},
        {"key":"2024-05-01","count":5,"bytes":602,
         "covers":["/p/1.jpg","/thumbs/2.jpg","/p/3.jpg","/p/5.jpg"]},
        {"key":"2024-05-02","count":1,"bytes":100,"covers":["/thumbs/0.jpg"]}])"));
}

// Sizes come from records (a project's, say) and may be anything: a day's sum stops at the
// largest number rather than wrapping round to a small one.
TEST_F(InUtc, ADaysBytesStopAtTheLargestNumber) {
    auto e = env();
    // UINT64_MAX + UINT64_MAX + 5 saturates at UINT64_MAX instead of wrapping.
    for (const std::uint64_t size : {UINT64_MAX, UINT64_MAX, std::uint64_t{5}}) {
        auto r = pelvor::testing::record("/p/" + std::to_string(state.records.size()) + ".jpg", size);
        r.photo.taken = kMay1;
        r.photo.blur = 2.0;
        state.records.push_back(r);
    }
    const auto days = days_answer(grouping::days_command(e));
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0]["count"], 3);
    EXPECT_EQ(days[0]["bytes"].get<std::uint64_t>(), UINT64_MAX);
}

TEST_F(InUtc, DaysOfAPhotoFolder) {
    undecodable(library / "a.jpg", 1000, kMay1 + 10);
    undecodable(library / "b.jpeg", 2000, kMay1 + 20);
    photo_file(library / "holiday.JPG", kMay1 + 30);
    undecodable(library / "next.png", 10, kMay1 + kDay);
    photo_file(library / "old.jpg", kMay1 + 5, "2023:08:14 10:00:00");  // the EXIF date wins
    // Each of these is dated 2024-05-01, yet none enters that day's count of 3 (a, b, holiday): a
    // non-photo extension, a name that is only an extension, a file inside a .photoslibrary
    // bundle, and a file reached through a symlinked folder.
    undecodable(library / "notes.txt", 10, kMay1);
    undecodable(library / ".jpg", 10, kMay1);
    fs::create_directories(library / "Old.photoslibrary");
    undecodable(library / "Old.photoslibrary" / "inside.jpg", 10, kMay1);
    fs::create_directories(dir / "elsewhere");
    undecodable(dir / "elsewhere" / "linked.jpg", 10, kMay1);
    fs::create_directory_symlink(dir / "elsewhere", library / "link");

    auto e = env();
    // No keys asked means an empty answer, even with photos present.
    EXPECT_EQ(days_answer(grouping::photos_days_command(library.string(), {}, e)), Json::array());
    // Keys are asked out of order and one has no photos. The answer holds only days with photos,
    // sorted by key.
    const auto answer = days_answer(grouping::photos_days_command(
        library.string(), {"2024-05-02", "2024-05-01", "2023-08-14", "1999-01-01"}, e));
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[0]["key"], "2023-08-14");
    EXPECT_EQ(answer[1]["key"], "2024-05-01");
    EXPECT_EQ(answer[1]["count"], 3);
    // Undecodable files still count, with their full byte sizes.
    EXPECT_EQ(answer[1]["bytes"], 3000 + fs::file_size(library / "holiday.JPG"));
    EXPECT_EQ(answer[2]["key"], "2024-05-02");
    EXPECT_EQ(answer[2]["covers"],
              Json::array({(library / "next.png").string()}));  // undecodable: its own path

    // The decodable cover is the thumbnail in the previews folder, written once.
    const auto thumb = folders.local_data->string() + "/previews/" +
                       photo::preview_file_name(library / "holiday.JPG", "thumb");
    const auto covers = answer[1]["covers"];
    ASSERT_EQ(covers.size(), 3u);
    EXPECT_NE(std::find(covers.begin(), covers.end(), Json(thumb)), covers.end());
    ASSERT_TRUE(fs::exists(thumb));
    write_file(thumb, Buf{'m', 'a', 'r', 'k'});
    days_answer(grouping::photos_days_command(library.string(), {"2024-05-01"}, e));
    // The thumbnail is overwritten with a marker and the command run again. The marker survives,
    // so an existing thumbnail is not rewritten.
    EXPECT_EQ(read_file(thumb), (Buf{'m', 'a', 'r', 'k'}));
}

TEST_F(InUtc, FourCoversADay) {
    // Five files on one day: the count is 5 but covers stop at 4.
    for (int k = 0; k < 5; ++k) undecodable(library / ("p" + std::to_string(k) + ".jpg"), 1, kMay1 + k);
    auto e = env();
    const auto answer = days_answer(grouping::photos_days_command(library.string(), {"2024-05-01"}, e));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0]["count"], 5);
    EXPECT_EQ(answer[0]["covers"].size(), 4u);
}

TEST_F(InUtc, NotADirectory) {
    undecodable(library / "a.jpg", 1, kMay1);
    fs::create_directories(dir / "Family.photoslibrary");
    undecodable(dir / "Family.photoslibrary" / "b.jpg", 1, kMay1);
    auto e = env();
    for (const auto& path : {library / "a.jpg", dir / "missing"}) {
        // A plain file and a missing path both give the error string.
        EXPECT_EQ(grouping::photos_days_command(path.string(), {"2024-05-01"}, e).error(), "not a directory");
        EXPECT_EQ(grouping::photos_day_detail_command(path.string(), "2024-05-01", e).error(),
                  "not a directory");
    }
    const auto bundle = (dir / "Family.photoslibrary").string();
    // A .photoslibrary bundle named directly is no error; its contents are skipped, as in a walk.
    EXPECT_EQ(days_answer(grouping::photos_days_command(bundle, {"2024-05-01"}, e)), Json::array());
    EXPECT_EQ(days_answer(grouping::photos_day_detail_command(bundle, "2024-05-01", e)), Json::array());
}

TEST_F(InUtc, PhotosOfOneDay) {
    photo_file(library / "shot.jpg", kMay1 + 60);
    undecodable(library / "broken.jpg", 10, kMay1 + 70);
    photo_file(library / "other-day.jpg", kMay1 + kDay);
    // A RAW file: a TIFF structure with an embedded JPEG preview.
    Tiff raw(true);
    raw.first_ifd(8);
    // A TIFF with one IFD at offset 8: tags 256 and 257 (width, height) of 64 and 48, a 64×48 JPEG
    // at offset 512, then 4096 bytes of padding.
    raw.ifd(8, {{256, kLong, 1, 64}, {257, kLong, 1, 48}});
    raw.grow(512);
    raw.put(512, jpeg(gradient(64, 48)));
    raw.grow(raw.b.size() + 4096);
    write_file(library / "raw.NEF", raw.b);
    set_mtime(library / "raw.NEF", kMay1 + 80);

    auto e = env();
    const auto answer = days_answer(grouping::photos_day_detail_command(library.string(), "2024-05-01", e));
    // The other day's file is left out; each photo object has exactly 20 fields.
    ASSERT_EQ(answer.size(), 3u);
    std::map<std::string, Json> by_name;
    for (const auto& p : answer) {
        ASSERT_EQ(p.size(), 20u);
        by_name[p["name"]] = p;
    }
    const auto previews = *folders.local_data / "previews";
    const auto& shot = by_name["shot.jpg"];
    // A decodable JPEG is its own preview and gets a thumb. An undecodable one is its own preview
    // with a null thumb. The RAW file's preview is a "grid" file written to the previews folder.
    EXPECT_EQ(shot["preview"], (library / "shot.jpg").string());
    EXPECT_EQ(shot["thumb"], (previews / photo::preview_file_name(library / "shot.jpg", "thumb")).string());
    EXPECT_TRUE(fs::exists(shot["thumb"].get<std::string>()));
    const auto& broken = by_name["broken.jpg"];
    EXPECT_EQ(broken["preview"], (library / "broken.jpg").string());
    EXPECT_TRUE(broken["thumb"].is_null());
    const auto& nef = by_name["raw.NEF"];
    EXPECT_EQ(nef["preview"], (previews / photo::preview_file_name(library / "raw.NEF", "grid")).string());
    EXPECT_TRUE(fs::exists(nef["preview"].get<std::string>()));
    // A day with no files gives an empty array.
    EXPECT_EQ(days_answer(grouping::photos_day_detail_command(library.string(), "2024-05-03", e)),
              Json::array());
}
