/*
 * End-to-end tests that drive a harness process through named calls (scan, regroup, trash, list,
 * undo, empty, day view) and check both the answers and the files on disk. Small helpers write
 * distinct JPEGs, read file bytes, fetch photo paths through `regroup`, and sort JSON keys. The
 * first test runs one trash lifecycle over six photos in two folders. The second scans a home
 * folder that holds the program's own data, cache and config folders. Each test ends by expecting
 * `h.finish()` to return 0.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <ctime>
#include <fstream>

#include "harness/harness_client.hpp"

namespace pelvor::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// A small JPEG whose picture differs with `seed`.
void write_jpeg(const fs::path& path, int seed) {
    // A 96 by 64 RGB image, packed as three bytes per pixel, row by row.
    const int w = 96, h = 64;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w * h * 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* px = &rgb[static_cast<std::size_t>((y * w + x) * 3)];
            // Each channel mixes `seed` into a pattern and masks with 255 to stay in a byte, so
            // every seed gives different pixels and so different JPEG bytes.
            px[0] = static_cast<unsigned char>((x * (seed + 3) + y * seed * 7) & 255);
            px[1] = static_cast<unsigned char>(((x / (seed + 2)) * 40 + y * 3) & 255);
            px[2] = static_cast<unsigned char>(((x ^ y) * (seed + 1)) & 255);
        }
    tjhandle tj = tjInitCompress();
    ASSERT_NE(tj, nullptr);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A pitch of 0 lets turbojpeg take rows as tightly packed (w * 3 bytes); the image uses 4:4:4
    // subsampling at quality 90. An ASSERT failure here returns only from this helper.
    ASSERT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_444, 90, 0), 0);
    // The parent folder must exist before the ofstream can create the file.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(size));
    // The output buffer was allocated by turbojpeg, so it is released with tjFree.
    tjFree(jpeg);
    tjDestroy(tj);
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The order of `photos` in the regroup answer is the scan order that the test compares against. A
// failed call is only EXPECTed, so the caller then gets an empty list.
std::vector<std::string> photo_paths(HarnessClient& h) {
    const auto answer = h.call("regroup", {{"threshold", 10}, {"withPhotos", true}});
    EXPECT_TRUE(answer.ok) << answer.err.value_or("");
    std::vector<std::string> paths;
    if (answer.ok)
        for (const auto& p : (*answer.ok)["photos"]) paths.push_back(p["path"]);
    return paths;
}

// Sorting makes the comparison ignore the insertion order kept by ordered_json.
std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : object.items()) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(TrashFlow, ScanTrashListPutBackTrashAgainAndEmpty) {
    HarnessClient h;
    const auto root = h.root() / "photos";
    std::vector<std::string> photos;
    for (int i = 0; i < 6; ++i) {
        // Odd indices go to folder "b" and even ones to "a", giving for example a/IMG_0.jpg and
        // b/IMG_1.jpg.
        const auto p = root / (i % 2 ? "b" : "a") / ("IMG_" + std::to_string(i) + ".jpg");
        write_jpeg(p, i);
        photos.push_back(p.string());
    }
    const auto scanned = h.call("scan_folder", {{"paths", {root.string()}}});
    ASSERT_TRUE(scanned.ok) << scanned.err.value_or("");
    // The scan answers with the number of photos it found.
    ASSERT_EQ(*scanned.ok, 6);
    const auto before = photo_paths(h);
    ASSERT_EQ(before.size(), 6u);

    // Two batches: three photos, then one more.
    const std::vector<std::string> three{photos[1], photos[4], photos[2]};
    // Bytes are saved before trashing so the undo can be checked byte for byte.
    std::vector<std::string> contents;
    for (const auto& p : three) contents.push_back(read_bytes(p));
    // The request order (photos 1, 4, 2) sets each stored file's index prefix, checked below.
    const auto first = h.call("trash_photos", {{"paths", three}});
    ASSERT_TRUE(first.ok) << first.err.value_or("");
    EXPECT_EQ((*first.ok)["count"], 3);
    const std::string first_id = (*first.ok)["batch_id"];
    for (const auto& p : three) EXPECT_FALSE(fs::exists(p));
    const auto second = h.call("trash_photos", {{"paths", {photos[5]}}});
    ASSERT_TRUE(second.ok) << second.err.value_or("");
    const std::string second_id = (*second.ok)["batch_id"];
    EXPECT_NE(first_id, second_id);

    // The scan's order, less the trashed photos.
    const auto in_scan_order = [&](const std::vector<std::string>& wanted) {
        std::vector<std::string> out;
        for (const auto& p : before)
            if (std::find(wanted.begin(), wanted.end(), p) != wanted.end()) out.push_back(p);
        return out;
    };
    // Photos 1, 2, 4 and 5 are trashed, so only 0 and 3 remain, still in scan order.
    const auto kept = in_scan_order({photos[0], photos[3]});
    EXPECT_EQ(photo_paths(h), kept);

    // The list: newest batch first, every field as the page reads it.
    const auto listed = h.call("list_trash");
    ASSERT_TRUE(listed.ok) << listed.err.value_or("");
    const json& batches = *listed.ok;
    // The newest batch is listed first, so the second batch comes before the first.
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0]["batch_id"], second_id);
    EXPECT_EQ(batches[1]["batch_id"], first_id);
    const json& batch = batches[1];
    EXPECT_EQ(keys_of(batch), (std::vector<std::string>{"batch_id", "bytes", "photos", "when"}));
    // A batch id is a number in string form, and `when` equals that number.
    EXPECT_EQ(batch["when"], std::stoll(first_id));
    ASSERT_EQ(batch["photos"].size(), 3u);
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const json& p = batch["photos"][i];
        EXPECT_EQ(keys_of(p),
                  (std::vector<std::string>{"name", "original", "preview", "size", "stored_path"}));
        // Stored files sit at trash/<batch id>/<index>_<name>, e.g. photos[4], second in the
        // request, becomes "1_IMG_4.jpg".
        const auto stored = h.app_data() / "trash" / first_id /
                            (std::to_string(i) + "_" + fs::path(three[i]).filename().string());
        EXPECT_EQ(p["original"], three[i]);
        EXPECT_EQ(p["name"], fs::path(three[i]).filename().string());
        EXPECT_EQ(p["stored_path"], stored.string());
        EXPECT_EQ(p["size"], fs::file_size(stored));
        EXPECT_TRUE(p["preview"].is_string());
        bytes += p["size"].get<std::uint64_t>();
    }
    // A batch's `bytes` is the sum of its photos' sizes.
    EXPECT_EQ(batch["bytes"], bytes);

    // Putting the first batch back returns its files, and its records to their places in the list.
    const auto undone = h.call("undo_trash", {{"batchId", first_id}});
    ASSERT_TRUE(undone.ok) << undone.err.value_or("");
    // The undo answers with the number of files it put back.
    EXPECT_EQ(*undone.ok, 3);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(read_bytes(three[i]), contents[i]) << three[i];
    // After the undo, the batch folder itself is removed.
    EXPECT_FALSE(fs::exists(h.app_data() / "trash" / first_id));
    // Photo 5 is still in the second batch, so only it stays out of the list.
    auto returned = in_scan_order({photos[0], photos[1], photos[2], photos[3], photos[4]});
    EXPECT_EQ(photo_paths(h), returned);

    // Trash again and empty: the answer is the bytes of both batches, and nothing can come back.
    const auto again = h.call("trash_photos", {{"paths", {photos[4]}}});
    ASSERT_TRUE(again.ok) << again.err.value_or("");
    const std::string again_id = (*again.ok)["batch_id"];
    // Sizes are read before emptying, while the files still exist; each batch holds one photo at
    // index 0.
    const auto expected_bytes = fs::file_size(h.app_data() / "trash" / again_id / "0_IMG_4.jpg") +
                                fs::file_size(h.app_data() / "trash" / second_id / "0_IMG_5.jpg");
    const auto emptied = h.call("empty_trash");
    ASSERT_TRUE(emptied.ok) << emptied.err.value_or("");
    EXPECT_EQ(*emptied.ok, expected_bytes);
    EXPECT_FALSE(fs::exists(h.app_data() / "trash" / again_id));
    EXPECT_FALSE(fs::exists(h.app_data() / "trash" / second_id));
    // Once emptied, the list is an empty array.
    EXPECT_EQ(h.call("list_trash").ok, json::array());

    // The kept records went with the batches: a batch folder made again under the same id
    // returns no record.
    fs::create_directories(h.app_data() / "trash" / again_id);
    std::ofstream(h.app_data() / "trash" / again_id / "manifest.json") << "[]";
    // A rebuilt folder with an empty manifest restores nothing, and photo 4 stays out of the list.
    EXPECT_EQ(h.call("undo_trash", {{"batchId", again_id}}).ok, json(0));
    // Photo 4 was trashed again and emptied, leaving photos 0 to 3.
    returned.erase(std::find(returned.begin(), returned.end(), photos[4]));
    EXPECT_EQ(photo_paths(h), returned);
    EXPECT_EQ(h.finish(), 0);
}

// A scan of the whole home folder, which holds the program's own folders: the trash (with a copy
// of a photo that is still at home), the previews and thumbnails of an earlier scan, and the
// settings. None of their files comes back as a photo, in the scan or the day view, and following
// every suggestion and then emptying the trash keeps one copy of every photo.
TEST(TrashFlow, HomeScanLeavesTheProgramsOwnFoldersAlone) {
    TempDir base("home-scan");
    const auto home = base / "home";
    HarnessClient::Options options;
    // Every per-user folder is placed inside `home`, so a scan of `home` passes through the
    // program's own data, cache and config.
    options.env = {{"HOME", home.string()},
                   {"XDG_DATA_HOME", (home / ".local" / "share").string()},
                   {"XDG_CACHE_HOME", (home / ".cache").string()},
                   {"XDG_CONFIG_HOME", (home / ".config").string()}};
    HarnessClient h(options);
    const auto pictures = home / "Pictures";
    write_jpeg(pictures / "beach.jpg", 1);
    // A byte-identical duplicate, so the copy and beach.jpg can form a group.
    fs::copy_file(pictures / "beach.jpg", pictures / "beach copy.jpg");
    write_jpeg(pictures / "hill.jpg", 2);
    const std::vector<std::string> contents{read_bytes(pictures / "beach.jpg"),
                                            read_bytes(pictures / "hill.jpg")};
    fs::create_directories(home / ".config" / "app.pelvor.desktop");
    // A photo under the program's config folder that a home scan must not return.
    write_jpeg(home / ".config" / "app.pelvor.desktop" / "saved.jpg", 3);

    // Pictures holds three photos: beach, its copy and hill.
    ASSERT_EQ(h.call("scan_folder", {{"paths", {pictures.string()}}}).ok, json(3));
    // The trashed copy is stored under the data folder inside `home`, while beach.jpg keeps the
    // same bytes.
    const auto trashed = h.call("trash_photos", {{"paths", {(pictures / "beach copy.jpg").string()}}});
    ASSERT_TRUE(trashed.ok) << trashed.err.value_or("");

    const auto own = [&](const std::string& path) {
        for (const auto* folder : {".local", ".cache", ".config"})
            if (path.starts_with((home / folder).string() + "/")) return true;
        return false;
    };
    const auto scanned = h.call("scan_folder", {{"paths", {home.string()}}});
    ASSERT_TRUE(scanned.ok) << scanned.err.value_or("");
    // Only beach.jpg and hill.jpg count; the trashed copy, saved.jpg and any previews are left
    // out.
    EXPECT_EQ(*scanned.ok, 2);
    const auto answer = h.call("regroup", {{"threshold", 10}, {"withPhotos", true}});
    ASSERT_TRUE(answer.ok) << answer.err.value_or("");
    const json& photos = (*answer.ok)["photos"];
    for (const auto& p : photos) EXPECT_FALSE(own(p["path"])) << p["path"];

    // The day view of the home folder sees the same two photos.
    struct stat st {};
    ASSERT_EQ(::stat((pictures / "beach.jpg").c_str(), &st), 0);
    std::tm local{};
    ::localtime_r(&st.st_mtime, &local);
    char day[16];
    // The day is the local calendar date of beach.jpg's modification time, as YYYY-MM-DD, which
    // fits in 16 chars.
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    const auto detail = h.call("photos_day_detail", {{"libraryPath", home.string()}, {"date", day}});
    ASSERT_TRUE(detail.ok) << detail.err.value_or("");
    EXPECT_EQ(detail.ok->size(), 2u);
    for (const auto& p : *detail.ok) EXPECT_FALSE(own(p["path"])) << p["path"];

    // Every suggestion followed: the group's other members go, then the trash is emptied.
    std::vector<std::string> others;
    for (const auto& g : (*answer.ok)["groups"])
        for (const auto& i : g["indices"])
            if (i != g["suggested"]) others.push_back(photos[i.get<std::size_t>()]["path"]);
    // With no groups there is nothing to trash, so the call is skipped.
    if (!others.empty()) {
        const auto followed = h.call("trash_photos", {{"paths", others}});
        ASSERT_TRUE(followed.ok) << followed.err.value_or("");
    }
    ASSERT_TRUE(h.call("empty_trash").ok);
    std::vector<std::string> left;
    // Gathers the bytes of every file left under Pictures after emptying.
    for (const auto& e : fs::recursive_directory_iterator(pictures)) left.push_back(read_bytes(e.path()));
    for (const auto& content : contents)
        EXPECT_NE(std::find(left.begin(), left.end(), content), left.end()) << "a photo was lost";
    EXPECT_EQ(h.finish(), 0);
}

}  // namespace
}  // namespace pelvor::test
