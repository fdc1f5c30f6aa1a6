// A scan through the program's router, as the page drives it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "harness/harness_client.hpp"
#include "scan/photo_fixture.hpp"
#include "scan/record_json.hpp"
#include "scan/scan_cache.hpp"
#include "support/temp_dir.hpp"

namespace pelvor::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// A JPEG whose content depends on `seed`.

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Rendition file name -> modification time in nanoseconds.
std::map<std::string, long long> renditions(const fs::path& previews) {
    std::map<std::string, long long> out;
    if (!fs::exists(previews)) return out;
    for (const auto& e : fs::directory_iterator(previews)) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        out[e.path().filename().string()] = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    }
    return out;
}

struct ScanTree {
    fs::path root;
    fs::path cloud;
    explicit ScanTree(const fs::path& base) : root(base / "Photos") {
        write_jpeg(root / "a.jpg", 64, 48, 1);
        write_jpeg(root / "trip" / "b.jpg", 80, 60, 2);
        write_jpeg(root / "trip" / "c.JPG", 48, 64, 3);
        fs::copy_file(root / "a.jpg", root / "trip" / "a-copy.jpg");
        write_jpeg(root / "Old.lrdata" / "hidden.jpg", 32, 32, 4);
        std::ofstream(root / "notes.txt") << "not a photo";
        cloud = root / "trip" / "online.jpg";
        write_jpeg(cloud, 40, 40, 5);
    }
};

HarnessClient::Options with_cloud_list(const fs::path& list) {
    HarnessClient::Options o;
    o.env.emplace_back("PELVOR_HARNESS_CLOUD_ONLY", list.string());
    return o;
}

}  // namespace

TEST(ScanEndToEnd, ScanEventsCacheAndRescan) {
    const TempDir temp;
    const auto& base = temp.path();
    const ScanTree tree(base);
    std::ofstream(base / "cloud.txt") << tree.cloud.string() << "\n";
    HarnessClient h(with_cloud_list(base / "cloud.txt"));
    const auto root = tree.root.string();

    // Root errors answer at once and send nothing.
    EXPECT_EQ(h.call("scan_folder", {{"paths", json::array()}}).err, "not a directory");
    EXPECT_EQ(h.call("scan_folder", {{"paths", {(tree.root / "a.jpg").string()}}}).err, "not a directory");
    EXPECT_EQ(h.call("scan_folder", {{"paths", {(tree.root / "Old.lrdata").string()}}}).err, "library");
    EXPECT_TRUE(h.all_events().empty());

    const auto first = h.call("scan_folder", {{"paths", {root}}});
    ASSERT_TRUE(first.ok) << first.err.value_or("");
    EXPECT_EQ(*first.ok, json(4));

    // "scan-skipped" once, then phase 1 from {0, C} and phase 2 from {0, N}, each ending once,
    // then the photos that could not be analysed.
    const auto& events = h.all_events();
    ASSERT_GE(events.size(), 6u);
    EXPECT_EQ(events[0], (std::pair<std::string, json>{"scan-skipped", 1}));
    EXPECT_EQ(events.back(), (std::pair<std::string, json>{"scan-unanalysed", json::array()}));
    std::vector<json> progress;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].first, "scan-progress");
        progress.push_back(events[i].second);
    }
    // Each event names the scan's job: the fourth of this program, after the three refused above.
    const auto p = [](int d, int t, int ph) {
        return json{{"done", d}, {"total", t}, {"phase", ph}, {"job", 4}};
    };
    EXPECT_EQ(progress.front(), p(0, 2, 1));  // a.jpg and its copy share a size
    const auto start2 = std::find(progress.begin(), progress.end(), p(0, 4, 2));
    ASSERT_NE(start2, progress.end());
    EXPECT_EQ(std::count(progress.begin(), start2, p(2, 2, 1)), 1);
    EXPECT_EQ(std::count(start2, progress.end(), p(4, 4, 2)), 1);
    for (auto it = progress.begin(); it != progress.end(); ++it)
        EXPECT_EQ((*it)["phase"], it < start2 ? 1 : 2);

    EXPECT_EQ(h.call("offline_set").ok, (json{{"count", 1}, {"bytes", fs::file_size(tree.cloud)}}));

    // The cache file: compact, version 8, one entry per photo in the exact form.
    const auto cache_file = h.local_data() / "scans" / "cache.json";
    const auto text = read_all(cache_file);
    ASSERT_TRUE(text.starts_with(R"({"version":8,"files":{)")) << text.substr(0, 80);
    const auto cache = scan::load_scan_cache(cache_file);
    ASSERT_EQ(cache.files.size(), 4u);
    for (const auto& [key, entry] : cache.files) {
        std::string member;
        util::json_append_string(member, key);
        member += R"(:{"mtime":)" + std::to_string(entry.mtime) + R"(,"size":)" + std::to_string(entry.size) +
                  R"(,"record":)";
        scan::write_record_json(entry.record, member);
        member += "}";
        EXPECT_NE(text.find(member), std::string::npos) << member;
        EXPECT_EQ(entry.record.photo.path, key);
    }
    const auto& a = cache.files.at((tree.root / "a.jpg").string()).record;
    const auto& a_copy = cache.files.at((tree.root / "trip" / "a-copy.jpg").string()).record;
    EXPECT_TRUE(a.sha && a.sha == a_copy.sha);
    EXPECT_FALSE(cache.files.at((tree.root / "trip" / "b.jpg").string()).record.sha);

    // A second scan reuses every record: no rendition is written again and the cache holds the same.
    const auto previews = h.local_data() / "previews";
    const auto renditions_before = renditions(previews);
    EXPECT_EQ(renditions_before.size(), 4u);  // a thumbnail per photo, the copy's under its own path
    EXPECT_EQ(h.call("scan_folder", {{"paths", {root}}}).ok, json(4));
    EXPECT_EQ(renditions(previews), renditions_before);
    EXPECT_EQ(scan::load_scan_cache(cache_file).files, cache.files);

    // A changed photo is measured again: its record follows the new file.
    write_jpeg(tree.root / "trip" / "b.jpg", 120, 90, 9);
    EXPECT_EQ(h.call("scan_folder", {{"paths", {root}}}).ok, json(4));
    const auto after = scan::load_scan_cache(cache_file);
    const auto& b = after.files.at((tree.root / "trip" / "b.jpg").string());
    EXPECT_EQ(b.size, fs::file_size(tree.root / "trip" / "b.jpg"));
    EXPECT_NE(b.record, cache.files.at((tree.root / "trip" / "b.jpg").string()).record);
    EXPECT_EQ(renditions(previews).size(), renditions_before.size() + 1);  // b.jpg's new thumbnail
    EXPECT_EQ(h.finish(), 0);
}

}  // namespace pelvor::test
