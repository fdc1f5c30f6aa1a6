/*
 * Tests image embeddings from the model file beside the test executable, and checks that
 * regrouping uses them to review groups built from photo hashes. Each test writes generated
 * pictures into its own temporary folder. `regroup_with` runs `regroup_job` on the given records
 * against a resources folder, and counts the progress events of phase 3. Tests with the model skip
 * when its file is absent. Without a usable model, the groups stay exactly the hash groups.
 */
#include "grouping/embedding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "grouping/regroup.hpp"
#include "photo/fixtures.hpp"
#include "photo/resize.hpp"
#include "platform/folders.hpp"
#include "records.hpp"

using namespace pelvor;
using namespace pelvor::grouping;
using namespace pelvor::photo::testing;
namespace fs = std::filesystem;

namespace {

// Two unrelated scenes: soft colour rings, and a hard black-and-white checkerboard.
photo::Picture scene(std::uint32_t w, std::uint32_t h, bool rings) {
    // Pixels are appended row by row, three bytes per pixel, matching the RGB layout given to
    // picture8.
    Buf px;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Position scaled to [0,1), so a scene looks the same at any size and a resized copy
            // stays comparable.
            const double u = double(x) / w, v = double(y) / h;
            if (rings) {
                // Distance from (0.4, 0.5) drives the red bands; at that centre r = 0 and red is
                // 255 * 0.5, truncated to 127.
                const double r = std::hypot(u - 0.4, v - 0.5);
                px.insert(px.end(), {std::uint8_t(255 * (0.5 + 0.5 * std::sin(r * 20))),
                                     std::uint8_t(200 * u), std::uint8_t(255 * (1 - v))});
            } else {
                // Squares of 16 pixels: at x = 20, y = 5, (1 + 0) % 2 = 1 gives white.
                const std::uint8_t c = ((x / 16) + (y / 16)) % 2 ? 255 : 0;
                px.insert(px.end(), {c, c, c});
            }
        }
    return picture8(w, h, photo::PixelLayout::RGB, px);
}

Buf png_of(const photo::Picture& p) {
    // The PNG colour type follows the layout, so an RGBA picture keeps its alpha channel; 8 bits
    // per channel.
    return png(p.width, p.height, p.px8,
               opts(p.layout == photo::PixelLayout::RGBA ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, 8));
}

const fs::path kModelFile = platform::executable_dir() / "models" / "mobilenetv2.onnx";

class RealEmbedder : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves dir empty, which TearDown checks before removing anything.
        if (!fs::exists(kModelFile)) GTEST_SKIP() << "mobilenetv2.onnx is not beside the test executable";
        model = load_embedding_model(kModelFile);
        ASSERT_TRUE(model);
        // Named after the current test, so tests never share files.
        dir = pelvor::test::temp_folder(
            "embedding-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::optional<EmbeddingModel> model;
    fs::path dir;
};

// Two records whose photo hashes are 4 bits apart, each shown by the given thumbnail file.
std::vector<photo::Record> close_pair(const fs::path& a, const fs::path& b) {
    const u128 h = pelvor::testing::hash128(0x0123456789abcdefULL, 0x0f0f0f0f0f0f0f0fULL);
    auto ra = pelvor::testing::with_hash(pelvor::testing::record("/p/a.jpg", 2000), h);
    // XOR with 0xf flips the four lowest bits: a distance of 4, well under the threshold of 28
    // used below.
    auto rb = pelvor::testing::with_hash(pelvor::testing::record("/p/b.jpg", 1000), h ^ 0xf);
    ra.photo.thumb = a.string();
    rb.photo.thumb = b.string();
    // Decoded photos: a photo that gave no picture is in no group.
    ra.photo.blur = rb.photo.blur = 40.0f;
    return {ra, rb};
}

struct Regrouped {
    ScanResult result;
    std::size_t refining_events = 0;
};

Regrouped regroup_with(std::vector<photo::Record> records, const fs::path& resources) {
    ScanState state;
    state.records = std::move(records);
    Cancel cancel{false};
    pelvor::testing::RecordingEmitter events;
    platform::Folders folders{std::nullopt, std::nullopt, resources};
    Env env{state, cancel, events, folders};
    // Threshold 28, as in the build_scan_result calls the results are compared with.
    Regrouped out{regroup_job(28, std::nullopt, false, env), 0};
    for (const auto& [name, payload] : events.events)
        if (name == "scan-progress" && payload["phase"] == 3) ++out.refining_events;
    return out;
}

}  // namespace

TEST_F(RealEmbedder, SplitsUnrelatedPicturesAndKeepsAResizedCopy) {
    const auto rings = scene(640, 480, true);
    write_file(dir / "rings.jpg", jpeg(rings));
    write_file(dir / "checks.jpg", jpeg(scene(640, 480, false)));
    write_file(dir / "rings-small.jpg", jpeg(photo::resize_triangle(rings, 320, 240)));

    const auto unrelated = close_pair(dir / "rings.jpg", dir / "checks.jpg");
    // Precondition: the hashes alone join the pair, so an empty result below can only come from
    // the model's review.
    ASSERT_EQ(build_scan_result(unrelated, 28, false).groups.size(), 1u);  // the hashes alone join them
    const auto split = regroup_with(unrelated, platform::executable_dir());
    EXPECT_TRUE(split.result.groups.empty());
    EXPECT_EQ(split.result.reclaimable_bytes, 0u);
    EXPECT_GT(split.refining_events, 0u);

    // A half-size copy (320x240) of the same scene must survive the review as one group.
    const auto kept =
        regroup_with(close_pair(dir / "rings.jpg", dir / "rings-small.jpg"), platform::executable_dir());
    ASSERT_EQ(kept.result.groups.size(), 1u);
    EXPECT_EQ(kept.result.groups[0].indices, (std::vector<std::size_t>{0, 1}));
}

TEST(RegroupWithoutModel, GroupsAreTheHashGroups) {
    const auto empty = pelvor::test::temp_folder("no-model");
    const auto records = close_pair("/nowhere/a.jpg", "/nowhere/b.jpg");
    // This folder has no models subfolder, so there is no review and no phase-3 events; the
    // thumbnail paths need not exist.
    const auto r = regroup_with(records, empty);
    const auto expected = build_scan_result(records, 28, false);
    ASSERT_EQ(r.result.groups.size(), 1u);
    EXPECT_EQ(r.result.groups, expected.groups);
    EXPECT_EQ(r.result.reclaimable_bytes, expected.reclaimable_bytes);
    EXPECT_EQ(r.refining_events, 0u);
    // A file that is no model disables the review the same way.
    fs::create_directories(empty / "models");
    // Three bytes that are no model: loading fails and the hash groups come back unchanged.
    write_file(empty / "models" / "mobilenetv2.onnx", Buf{'n', 'o', 't'});
    EXPECT_EQ(regroup_with(records, empty).result.groups, expected.groups);
    fs::remove_all(empty);
}

TEST_F(RealEmbedder, QuarterTurnsMatchPicturesStoredTurned) {
    const auto upright = scene(300, 200, true);
    write_file(dir / "upright.png", png_of(upright));
    const photo::Picture turned[] = {photo::rotate90(upright), photo::rotate180(upright),
                                     photo::rotate270(upright)};
    for (unsigned k = 1; k <= 3; ++k) {
        const auto file = dir / ("turned" + std::to_string(k) + ".png");
        write_file(file, png_of(turned[k - 1]));
        // Embedding the upright file with k quarter turns must equal, exactly, embedding the file
        // stored turned; turned[k-1] holds the rotation for k.
        EXPECT_EQ(compute_embedding(*model, dir / "upright.png", k), compute_embedding(*model, file, 0)) << k;
    }
}

TEST_F(RealEmbedder, ReadsTheFileAsStored) {
    const auto p = scene(224, 224, true);
    write_file(dir / "plain.png", png_of(p));
    auto with_alpha = picture8(224, 224, photo::PixelLayout::RGBA, {});
    // Steps through the RGB bytes three at a time, adding an alpha that varies with k % 251; an
    // equal embedding shows alpha is ignored.
    for (std::size_t k = 0; k < p.px8.size(); k += 3)
        with_alpha.px8.insert(with_alpha.px8.end(),
                              {p.px8[k], p.px8[k + 1], p.px8[k + 2], std::uint8_t(k % 251)});
    write_file(dir / "alpha.png", png_of(with_alpha));
    // PNG bytes under a .jpg name must yield no embedding, like a missing file.
    write_file(dir / "png-named.jpg", png_of(p));

    const auto plain = compute_embedding(*model, dir / "plain.png", 0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), 1000u);
    float norm = 0;
    for (const float v : *plain) norm += v * v;
    // The vector has 1000 values scaled to unit length: their squares sum to 1 within 1e-5.
    EXPECT_NEAR(norm, 1.0f, 1e-5f);
    EXPECT_EQ(compute_embedding(*model, dir / "alpha.png", 0), plain);
    EXPECT_EQ(compute_embedding(*model, dir / "png-named.jpg", 0), std::nullopt);
    EXPECT_EQ(compute_embedding(*model, dir / "missing.jpg", 0), std::nullopt);

    // The same vector from every thread.
    std::vector<std::optional<std::vector<float>>> seen(4);
    std::vector<std::thread> threads;
    // Four threads use one model at once; each writes only its own slot of seen.
    for (auto& s : seen) threads.emplace_back([&] { s = compute_embedding(*model, dir / "plain.png", 0); });
    for (auto& t : threads) t.join();
    for (const auto& s : seen) EXPECT_EQ(s, plain);
}
