/*
 * Turns date and time text of one fixed shape into Unix seconds read as UTC: parse_date_time
 * checks the text and the calendar, then builds its result on the day count of days_from_civil.
 */
#include "photo/formats/date_text.hpp"

namespace pelvor::photo {

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day is the last day of its year and January and
    // February belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 x 146097 + 135080 -
    // 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<std::int64_t> parse_date_time(std::string_view t, char sep) {
    static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
    if (t.size() != kShape.size()) return std::nullopt;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Each '-' of the shape stands for the separator asked for, so ':' accepts "2021:03:04
        // 05:06:07".
        const char want = kShape[i] == '-' ? sep : kShape[i];
        if (want == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != want) return std::nullopt;
    }
    const auto num = [&](std::size_t at, std::size_t n) {
        unsigned v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v * 10 + static_cast<unsigned>(t[at + i] - '0');
        return v;
    };
    const unsigned year = num(0, 4), month = num(5, 2), day = num(8, 2);
    const unsigned hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    static constexpr unsigned kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February has 29 days only in a leap year, so "2023:02:29 10:00:00" is refused.
    if (day > kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    return days_from_civil(year, month, day) * 86400 + std::int64_t{hour} * 3600 + minute * 60 + second;
}

}  // namespace pelvor::photo
