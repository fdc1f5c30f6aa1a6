// A restart as a user meets it: after a first process that scanned from nothing and regrouped
// once, a second process over the unchanged library measures no photo, decodes no thumbnail,
// computes no embedding, and answers exactly as the first did.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <map>

#include "harness/harness_client.hpp"
#include "photo/formats/decoders.hpp"
#include "photo/resize.hpp"
#include "platform/folders.hpp"
#include "scan/photo_fixture.hpp"

namespace pelvor::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

photo::Picture rings(std::uint32_t w, std::uint32_t h) {
    photo::Picture p;
    p.width = w;
    p.height = h;
    p.layout = photo::PixelLayout::RGB;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h, r = std::hypot(u - 0.4, v - 0.5);
            p.px8.insert(p.px8.end(), {std::uint8_t(255 * (0.5 + 0.5 * std::sin(r * 20))),
                                       std::uint8_t(200 * u), std::uint8_t(255 * (1 - v))});
        }
    return p;
}

void write_picture(const fs::path& file, const photo::Picture& p) {
    const auto bytes = photo::encode_jpeg(p, 90);
    ASSERT_TRUE(bytes);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
}

// Gives `file` new content of its old length and puts its times back: a scan that trusts its
// cache cannot tell, one that reads the file can.
void replace_keeping_size_and_time(const fs::path& file, std::string content) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    ASSERT_LE(content.size(), static_cast<std::size_t>(st.st_size)) << file;
    content.resize(static_cast<std::size_t>(st.st_size), '\0');
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

std::size_t refining_events(const HarnessClient& h) {
    std::size_t n = 0;
    for (const auto& p : h.events("scan-progress")) n += p["phase"] == 3;
    return n;
}

}  // namespace

TEST(RestartEndToEnd, ASecondProcessReadsNothingAgainAndAnswersTheSame) {
    const bool with_model = fs::exists(platform::executable_dir() / "models" / "mobilenetv2.onnx");
    HarnessClient first;
    const fs::path photos = first.root() / "Photos";
    fs::create_directories(photos / "trip");
    write_picture(photos / "rings.jpg", rings(240, 180));
    write_picture(photos / "trip" / "rings-small.jpg", photo::resize_triangle(rings(240, 180), 120, 90));
    write_jpeg(photos / "a.jpg", 160, 120, 1);
    fs::copy_file(photos / "a.jpg", photos / "trip" / "a-copy.jpg");
    write_jpeg(photos / "grey.jpg", 160, 120, 2, true);
    const json scan_args{{"paths", {photos.string()}}};
    const json with_photos{{"threshold", 28}, {"withPhotos", true}};
    const json groups_only{{"threshold", 28}, {"withPhotos", false}};

    // The first process measures every photo, finds from the grey photo's new thumbnail that it
    // has no colour, and embeds the similar pair in its first regroup.
    ASSERT_EQ(first.call("scan_folder", scan_args).ok, json(5));
    EXPECT_TRUE(fs::exists(first.local_data() / "scans" / "thumbnails.bin"));
    const auto photos_answer = first.call("regroup", with_photos);
    const auto groups_answer = first.call("regroup", groups_only);
    ASSERT_TRUE(photos_answer.ok && groups_answer.ok);
    if (with_model) {
        EXPECT_GT(refining_events(first), 0u);
    }
    json grey;
    for (const auto& p : (*photos_answer.ok)["photos"])
        if (p["name"] == "grey.jpg") grey = p;
    ASSERT_TRUE(grey["thumb"].is_string());
    ASSERT_TRUE(grey["colour"].is_null());
    ASSERT_EQ(first.finish(), 0);

    // Tamper with what the second process must not read. The grey photo's thumbnail becomes a
    // red picture: decoded, it would give the photo a colour. Every photo whose size no other
    // shares (the copies are hashed by every scan) becomes zeros: measured, it would lose its
    // measures.
    photo::Picture red;
    red.width = red.height = 16;
    red.layout = photo::PixelLayout::RGB;
    for (int k = 0; k < 256; ++k) red.px8.insert(red.px8.end(), {220, 20, 30});
    const auto red_jpeg = photo::encode_jpeg(red, 90);
    ASSERT_TRUE(red_jpeg);
    replace_keeping_size_and_time(grey["thumb"].get<std::string>(),
                                  std::string(red_jpeg->begin(), red_jpeg->end()));
    std::map<std::uintmax_t, int> sizes;
    for (const auto& e : fs::recursive_directory_iterator(photos))
        if (e.is_regular_file()) ++sizes[e.file_size()];
    for (const auto& e : fs::recursive_directory_iterator(photos))
        if (e.is_regular_file() && sizes[e.file_size()] == 1) replace_keeping_size_and_time(e.path(), "");

    HarnessClient::Options same_folders;
    same_folders.env = {{"HOME", first.home().string()},
                        {"XDG_DATA_HOME", first.data_home().string()},
                        {"XDG_CACHE_HOME", first.cache_home().string()},
                        {"XDG_CONFIG_HOME", first.config_home().string()}};
    HarnessClient second(same_folders);
    ASSERT_EQ(second.call("scan_folder", scan_args).ok, json(5));
    EXPECT_EQ(second.call("regroup", groups_only).ok, groups_answer.ok);
    EXPECT_EQ(second.call("regroup", with_photos).ok, photos_answer.ok);
    EXPECT_EQ(refining_events(second), 0u);

    // The kept findings and embeddings are part of the cache that the settings count and clear.
    const auto usage = second.call("cache_usage").ok;
    ASSERT_TRUE(usage);
    EXPECT_EQ((*usage)["scans_files"], with_model ? 3 : 2);
    ASSERT_TRUE(second.call("clear_cache").ok);
    EXPECT_TRUE(fs::is_empty(first.local_data() / "scans"));
    EXPECT_EQ(second.finish(), 0);
}

}  // namespace pelvor::test
