/*
 * Tests loading the face model and running detection with it: a missing path or file gives no
 * model, and a model file without the detector's outputs still loads but yields no detection and
 * no face count. With the real model, a noise frame is detected with no faces found, while a black
 * frame never reaches the detector. One loaded model must give the same detections from many
 * threads at once as from calls made one by one. The tests that need a model file skip when it is
 * not beside the test executable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "photo/measure/bad_shot_measures.hpp"
#include "photo/measure/face_detector.hpp"
#include "photo/measure_fixtures.hpp"
#include "platform/folders.hpp"

namespace pelvor::photo {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Model files are looked up in a "models" folder beside the test executable, so the tests that
// need one skip instead of failing where it is absent.
const fs::path kModels = platform::executable_dir() / "models";

TEST(FaceModel, MissingOrBrokenFileIsNoModel) {
    EXPECT_FALSE(FaceModel::load("/nonexistent"));
    EXPECT_FALSE(FaceModel::load_file(kModels / "nonexistent.onnx"));
}

TEST(FaceModel, AModelWithoutTheDetectorOutputsGivesNoFaceMeasures) {
    const auto other = kModels / "mobilenetv2.onnx";
    if (!fs::exists(other)) GTEST_SKIP() << "models/mobilenetv2.onnx not beside the test executable";
    // The file does load as a model (checked next), so the empty results below come from its
    // outputs, not from a failed load.
    const FaceModel wrong = FaceModel::load_file(other);
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(detect_faces(solid(320, 240, {90, 120, 150}), wrong));
    EXPECT_FALSE(measure_bad_shot(solid(320, 240, {90, 120, 150}), wrong).faces);
}

TEST(FaceModel, DetectionRunsUnlessTheFrameIsNearlyBlackOrWhite) {
    const FaceModel model = FaceModel::load(platform::executable_dir());
    if (!model) GTEST_SKIP() << "models/" << kFaceModelFile << " not beside the test executable";
    const Picture plain = rgb_picture(320, 240, [](auto x, auto y) -> Rgb {
        return {noise(x, y), 120, 150};
    });
    const Measurements m = measure_bad_shot(plain, model);
    // faces holding 0 means detection ran and found nothing; for the black frame below, faces
    // holds no value because the detector was not asked at all.
    EXPECT_EQ(m.faces, 0);
    EXPECT_FALSE(m.face_sharpness);
    EXPECT_FALSE(m.faces_closed);
    EXPECT_FALSE(m.closed_eyes);
    // Black: underexposed 1.0 > 0.9, so the detector is not asked.
    const Measurements black = measure_bad_shot(solid(320, 240, {0, 0, 0}), model);
    EXPECT_EQ(black.underexposed, 1.0f);
    EXPECT_FALSE(black.faces);
}

TEST(FaceModel, OneSessionServesManyThreads) {
    const FaceModel model = FaceModel::load(platform::executable_dir());
    if (!model) GTEST_SKIP() << "models/" << kFaceModelFile << " not beside the test executable";
    std::vector<Picture> pictures;
    for (std::uint32_t seed = 1; seed <= 4; ++seed)
        pictures.push_back(rgb_picture(200 + 40 * seed, 180, [seed](auto x, auto y) -> Rgb {
            return {noise(x, y, seed), 110, noise(y, x, seed)};
        }));
    std::vector<std::optional<std::vector<FaceCandidate>>> alone;
    for (const Picture& p : pictures) alone.push_back(detect_faces(p, model));
    // There are three slots per picture, so each picture is detected by three threads at once; i %
    // pictures.size() maps a slot back to its sequential result.
    std::vector<std::optional<std::vector<FaceCandidate>>> together(pictures.size() * 3);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < together.size(); ++i)
        threads.emplace_back([&, i] { together[i] = detect_faces(pictures[i % pictures.size()], model); });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < together.size(); ++i) {
        ASSERT_TRUE(together[i]);
        EXPECT_EQ(together[i], alone[i % pictures.size()]);
    }
}

}  // namespace
}  // namespace pelvor::photo
