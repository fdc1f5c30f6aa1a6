// The local calendar day of a time, as the day views and the day filter compare photos.
#pragma once

#include <cstdint>
#include <string>

namespace pelvor::grouping {

// "%Y-%m-%d" of the local date at Unix time `t` under the zone in force now (TZ is read afresh
// on every call); years beyond 9999 get a "+", negative years a "-". The empty text for a time
// outside the years -262143 to 262142.
std::string day_key(std::int64_t t);

}  // namespace pelvor::grouping
