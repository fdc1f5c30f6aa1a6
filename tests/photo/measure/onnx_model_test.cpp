/*
 * Checks that load_onnx_model gives nullptr for a missing path and for a file of junk text, and
 * that the face detection model, where present, loads into a session with twelve outputs.
 */
#include "photo/measure/onnx_model.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/folders.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

TEST(OnnxModel, MissingOrBrokenFileGivesNoModel) {
    EXPECT_EQ(pelvor::photo::load_onnx_model("/nonexistent/model.onnx"), nullptr);
    const pelvor::test::TempDir dir;
    const auto junk = dir / "junk.onnx";
    // The temporary stream is flushed and closed at the end of this statement, before the load
    // reads the file.
    std::ofstream(junk) << "not a model";
    EXPECT_EQ(pelvor::photo::load_onnx_model(junk), nullptr);
}

TEST(OnnxModel, RealFaceModelLoadsWhenPresent) {
    const auto model = pelvor::platform::executable_dir() / "models" / "face_detection_yunet_2023mar.onnx";
    if (!fs::exists(model)) GTEST_SKIP() << "face model not beside the test executable";
    auto session = pelvor::photo::load_onnx_model(model);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetOutputCount(), 12u);
}
