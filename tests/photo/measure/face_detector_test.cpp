#include "photo/measure/face_detector.hpp"

#include <gtest/gtest.h>

#include "photo/measure/sharpness.hpp"
#include "photo/measure_fixtures.hpp"

namespace pelvor::photo {
namespace {

using namespace test;

TEST(FaceDetector, FitsThePhotoIntoTheInput) {
    struct Case {
        std::uint32_t w, h;
        float scale;
        std::uint32_t nw, nh, ox, oy;
        float pad_x, pad_y;
    };
    const Case cases[] = {
        {640, 480, 1.0f, 640, 480, 0, 80, 0.0f, 80.0f},
        {4000, 3000, 0.16f, 640, 480, 0, 80, 0.0f, 80.0f},
        {3000, 4000, 0.16f, 480, 640, 80, 0, 80.0f, 0.0f},
        {1000, 333, 0.64f, 640, 213, 0, 213, 0.0f, (640.0f - 333.0f * 0.64f) * 0.5f},
        {320, 240, 2.0f, 640, 480, 0, 80, 0.0f, 80.0f},
    };
    for (const Case& c : cases) {
        const DetectorFit f = detector_fit(c.w, c.h);
        EXPECT_EQ(f.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_EQ(f.width, c.nw) << c.w << "x" << c.h;
        EXPECT_EQ(f.height, c.nh) << c.w << "x" << c.h;
        EXPECT_EQ(f.offset_x, c.ox) << c.w << "x" << c.h;
        EXPECT_EQ(f.offset_y, c.oy) << c.w << "x" << c.h;
        EXPECT_EQ(f.pad_x, c.pad_x) << c.w << "x" << c.h;
        EXPECT_EQ(f.pad_y, c.pad_y) << c.w << "x" << c.h;
    }
    EXPECT_NEAR(detector_fit(1000, 333).pad_y, 213.44f, 1e-3f);
}

FaceCandidate box(float x, float y, float w, float h, float score) {
    FaceCandidate f;
    f.x = x;
    f.y = y;
    f.width = w;
    f.height = h;
    f.score = score;
    return f;
}

TEST(FaceNms, DropsOverlapsOfThreeTenthsOrMore) {
    // IoU exactly 0.3 (3 / 10): the lower score goes. Just under: both stay.
    auto kept = face_nms({box(0, 0, 3, 1, 0.92f), box(0, 0, 10, 1, 0.95f)});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].score, 0.95f);
    kept = face_nms({box(0, 0, 2.99f, 1, 0.92f), box(0, 0, 10, 1, 0.95f)});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].score, 0.95f);  // highest score first

    // Equal scores keep their order; a box of zero area neither drops nor is dropped.
    kept = face_nms(
        {box(100, 0, 5, 5, 0.9f), box(0, 0, 5, 5, 0.9f), box(0, 0, 0, 5, 0.99f), box(1, 0, 5, 5, 0.9f)});
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].width, 0.0f);
    EXPECT_EQ(kept[1].x, 100.0f);
    EXPECT_EQ(kept[2].x, 0.0f);
}

TEST(FaceSharpness, MeasuresTheLargestFaceClippedToThePhoto) {
    // Left half noise, right half a faint pattern: each face box sees one of them.
    const Picture grey = grey_picture(400, 200, [](auto x, auto y) -> std::uint8_t {
        return x < 200 ? noise(x, y) : static_cast<std::uint8_t>(100 + (x / 3 + y / 5) % 4);
    });
    const double left = sharpness_score(grey_view(grey).sub(0, 0, 100, 100));
    const double right = sharpness_score(grey_view(grey).sub(250, 0, 100, 100));
    ASSERT_NE(left, right);

    EXPECT_FALSE(measure_face_sharpness({}, grey));
    // Equal areas: the later face wins, whatever the scores.
    EXPECT_EQ(measure_face_sharpness({box(0, 0, 100, 100, 0.99f), box(250, 0, 100, 100, 0.91f)}, grey),
              right);
    EXPECT_EQ(measure_face_sharpness({box(250, 0, 100, 100, 0.99f), box(0, 0, 100, 100, 0.91f)}, grey), left);
    // The largest face runs past the right edge: 400 - 340 = 60 columns left, under 64.
    EXPECT_FALSE(measure_face_sharpness({box(0, 0, 100, 100, 0.99f), box(340, 0, 120, 120, 0.9f)}, grey));
    // A box starting left of the photo starts at column 0 and keeps its width.
    EXPECT_EQ(measure_face_sharpness({box(-20.5f, 0, 120, 100, 0.9f)}, grey),
              sharpness_score(grey_view(grey).sub(0, 0, 120, 100)));
}

TEST(FaceDetector, NoModelNoDetection) { EXPECT_FALSE(detect_faces(solid(64, 64, {1, 2, 3}), FaceModel{})); }

}  // namespace
}  // namespace pelvor::photo
