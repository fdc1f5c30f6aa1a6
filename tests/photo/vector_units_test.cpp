#include "photo/vector_units.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/vector_units.hpp"

namespace pelvor::photo {
namespace {

using namespace pelvor::test;

TEST(VectorUnits, NamesAreTheSettingsWords) {
    for (const auto& [units, name] :
         {std::pair{VectorUnits::Plain, "plain"}, std::pair{VectorUnits::Ssse3, "ssse3"},
          std::pair{VectorUnits::Avx2, "avx2"}, std::pair{VectorUnits::Avx512, "avx512"}}) {
        EXPECT_EQ(vector_units_name(units), name);
        EXPECT_EQ(vector_units_named(name), units);
    }
    for (const char* other : {"", "AVX2", "avx", "sse2", "avx512f", "avx2 "})
        EXPECT_EQ(vector_units_named(other), std::nullopt) << other;
}

// The level the kernels use without a forced one: the processor's, narrowed by the setting. The
// ctest entries that run the measure and grouping tests under PELVOR_VECTOR_UNITS check it here.
TEST(VectorUnits, FollowTheSettingUpToTheProcessors) {
    force_vector_units(std::nullopt);
    const char* setting = std::getenv("PELVOR_VECTOR_UNITS");
    const auto named = setting ? vector_units_named(setting) : std::nullopt;
    EXPECT_EQ(vector_units(), named ? std::min(*named, processor_vector_units()) : processor_vector_units())
        << (setting ? setting : "no setting");
}

TEST(VectorUnits, ForcedLevelIsTakenDownToTheProcessors) {
    for (const auto units : levels_here()) {
        const ForcedUnits forced(units);
        EXPECT_EQ(vector_units(), units) << level_name(units);
    }
    const ForcedUnits widest(VectorUnits::Avx512);
    EXPECT_EQ(vector_units(), processor_vector_units());
}

}  // namespace
}  // namespace pelvor::photo
