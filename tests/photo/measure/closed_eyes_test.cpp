#include "photo/measure/closed_eyes.hpp"

#include <gtest/gtest.h>

#include "photo/measure_fixtures.hpp"

namespace pelvor::photo {
namespace {

using namespace test;

// A 23 x 14 eye region (the box of a face whose eyes are 36 pixels apart), light with
// `dark_rows` black rows.
Picture eye(int dark_rows) {
    return grey_picture(23, 14, [&](auto, auto y) -> std::uint8_t {
        return static_cast<int>(y) >= 5 && static_cast<int>(y) < 5 + dark_rows ? 0 : 200;
    });
}

TEST(EyeScore, DarkRowsGatheredScoreHigh) {
    EXPECT_FLOAT_EQ(*eye_score(grey_view(eye(3))), 0.8f);          // share 0.214
    EXPECT_NEAR(*eye_score(grey_view(eye(4))), 0.628571f, 1e-5f);  // share 0.286
    EXPECT_NEAR(*eye_score(grey_view(eye(5))), 0.152381f, 1e-5f);  // share 0.357
    EXPECT_EQ(*eye_score(grey_view(eye(6))), 0.0f);
    EXPECT_FALSE(eye_score(grey_view(flat_grey(23, 14, 90))));
    // A spread of 24 between the 2nd and 98th percentile is too flat to judge; 25 is not.
    EXPECT_FALSE(eye_score(
        grey_view(grey_picture(23, 14, [](auto, auto y) -> std::uint8_t { return y < 3 ? 100 : 124; }))));
    EXPECT_TRUE(eye_score(
        grey_view(grey_picture(23, 14, [](auto, auto y) -> std::uint8_t { return y < 3 ? 100 : 125; }))));
}

// A face whose eyes are `d` apart on row 40.5, left eye at x = 50.5, nose below the midpoint.
FaceCandidate face(float d, float nose_drop = 20.0f, float left_x = 50.5f) {
    FaceCandidate f;
    f.landmarks = {left_x, 40.5f, left_x + d, 40.5f, left_x + d / 2, 40.5f + nose_drop, 0, 0, 0, 0};
    f.score = 0.95f;
    return f;
}

// A light picture with black rows across both eye regions of face(36): the regions cover rows
// 33 to 46, so rows 38 up to 38 + rows - 1 are dark.
Picture eyes_with_dark_rows(int rows, std::uint32_t width = 200) {
    return grey_picture(width, 100, [&](auto, auto y) -> std::uint8_t {
        return y >= 38 && static_cast<int>(y) < 38 + rows ? 0 : 200;
    });
}

TEST(ClosedEyes, JudgesFacesByBothEyes) {
    const Picture closed = eyes_with_dark_rows(3);
    ClosedEyes r = measure_closed_eyes({face(36)}, closed);
    EXPECT_EQ(r.faces_closed, 1);
    EXPECT_EQ(r.closed_eyes, 0.8f);

    r = measure_closed_eyes({face(36)}, eyes_with_dark_rows(6));  // open
    EXPECT_EQ(r.faces_closed, 0);
    EXPECT_FALSE(r.closed_eyes);

    // Not judged: eyes under 36 apart, or the nose too far from the eyes (r > 0.75).
    EXPECT_EQ(measure_closed_eyes({face(35.9f)}, closed).faces_closed, 0);
    EXPECT_EQ(measure_closed_eyes({face(36, 28)}, closed).faces_closed, 0);
    EXPECT_EQ(measure_closed_eyes({face(36, 27)}, closed).faces_closed, 1);

    // The right eye's region starts at column 74: a photo 85 wide clips it to 11 columns, too few.
    EXPECT_EQ(measure_closed_eyes({face(36)}, eyes_with_dark_rows(3, 85)).faces_closed, 0);
    EXPECT_EQ(measure_closed_eyes({face(36)}, eyes_with_dark_rows(3, 86)).faces_closed, 1);
}

TEST(ClosedEyes, CountsClosedFacesAndKeepsTheHighestScore) {
    // Two faces side by side: the left one with 4 dark rows (0.629), the right one with 3 (0.8).
    const Picture p = grey_picture(300, 100, [](auto x, auto y) -> std::uint8_t {
        const int rows = x < 150 ? 4 : 3;
        return y >= 38 && static_cast<int>(y) < 38 + rows ? 0 : 200;
    });
    const ClosedEyes r = measure_closed_eyes({face(36), face(36, 20, 180.5f)}, p);
    EXPECT_EQ(r.faces_closed, 2);
    EXPECT_EQ(r.closed_eyes, 0.8f);
}

}  // namespace
}  // namespace pelvor::photo
