/*
 * Tests day_key, which turns signed epoch seconds into the local date under TZ, or an empty string
 * out of range. Years 0..9999 print as four digits, later ones with "+", earlier ones with "-".
 */
#include "grouping/day_key.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

using pelvor::grouping::day_key;

namespace {

// Sets TZ for the life of the object; POSIX zone strings need no time-zone database.
class Zone {
public:
    // Keeps the previous TZ so the destructor can put it back.
    explicit Zone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
    }
    ~Zone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
    }

private:
    std::optional<std::string> old_;
};

struct Case {
    const char* zone;
    std::int64_t t;
    const char* key;
};

}  // namespace

TEST(DayKey, LocalDateUnderSeveralZones) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // Offsets follow POSIX signs: "<+02>-2" is UTC+2, so 22:00 UTC on 2024-04-30 is already
    // 2024-05-01. With summer time, 22:30 UTC becomes 00:30 on 07-02 under CEST but 23:30 on 07-01
    // at a fixed +1. The last accepted date is +262142-12-31, and both int64 extremes give "".
    const Case cases[] = {
        {"UTC0", 0, "1970-01-01"},
        {"UTC0", -1, "1969-12-31"},
        {"UTC0", 86'399, "1970-01-01"},
        {"UTC0", 86'400, "1970-01-02"},
        {"<+02>-2", 1'714'514'400, "2024-05-01"},  // 2024-04-30 22:00 UTC
        {"<+02>-2", 1'714'514'399, "2024-04-30"},
        {"<-05>5", 0, "1969-12-31"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1'719'873'000, "2024-07-02"},  // 22:30 UTC in summer
        {"<+01>-1", 1'719'873'000, "2024-07-01"},
        {"UTC0", 253'402'300'800, "+10000-01-01"},
        {"UTC0", -62'135'596'800, "0001-01-01"},
        {"UTC0", -61'115'385'600, "0033-05-01"},
        {"UTC0", -62'135'596'801, "0000-12-31"},
        {"UTC0", -62'198'755'200, "-0001-01-01"},
        {"UTC0", 8'210'266'876'799, "+262142-12-31"},
        {"UTC0", -8'334'601'228'800, "-262143-01-01"},
        {"UTC0", 8'210'266'876'800, ""},
        {"UTC0", -8'334'601'315'201, ""},
        {"UTC0", kMax, ""},
        {"UTC0", kMin, ""},
    };
    for (const auto& c : cases) {
        // Scoped to one iteration, so each case restores TZ before the next sets its own.
        const Zone zone(c.zone);
        EXPECT_EQ(day_key(c.t), c.key) << c.zone << " " << c.t;
    }
}
