// The JSON value type by name only, for headers that pass values along without looking inside:
// the full library stays out of every file that includes them.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace pelvor {

// Objects keep their keys in insertion order: answers list their fields in a fixed order.
using json = nlohmann::ordered_json;

}  // namespace pelvor
