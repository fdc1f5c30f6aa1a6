/*
 * Turns a Unix time into the text of its local calendar day. Times outside a fixed range, and
 * times the C library cannot convert, both give the empty key.
 */
#include "grouping/day_key.hpp"

#include <cstdio>
#include <ctime>

namespace pelvor::grouping {
namespace {

constexpr std::int64_t kFirstSupported = -8'334'601'315'200;  // -262143-01-01T00:00:00Z
constexpr std::int64_t kLastSupported = 8'210'266'876'799;    // 262142-12-31T23:59:59Z

}  // namespace

std::string day_key(std::int64_t t) {
    // The range is checked before anything else, so the time_t conversion and localtime_r only
    // ever see supported values.
    if (t < kFirstSupported || t > kLastSupported) return {};
    tzset();  // localtime_r alone keeps the zone it first saw
    const std::time_t when = t;
    std::tm local{};
    if (!localtime_r(&when, &local)) return {};
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    char text[32];
    int n;
    // Each year form gets its own pattern. For example, year 12345 gives "+12345-03-07", year -5
    // gives "-0005-03-07", and year 0 gives "0000-03-07".
    if (year > 9999)
        n = std::snprintf(text, sizeof text, "+%lld-%02d-%02d", year, local.tm_mon + 1, local.tm_mday);
    else if (year < 0)
        n = std::snprintf(text, sizeof text, "-%04lld-%02d-%02d", -year, local.tm_mon + 1, local.tm_mday);
    else
        n = std::snprintf(text, sizeof text, "%04lld-%02d-%02d", year, local.tm_mon + 1, local.tm_mday);
    // n is the length snprintf wrote; the 32-byte buffer holds even the longest signed form.
    return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace pelvor::grouping
