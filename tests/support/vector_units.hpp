// Every vector-unit level this processor has, for the tables that check each kernel at each
// level against the plain loop: a user's narrower processor takes exactly those paths.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "photo/vector_units.hpp"

namespace pelvor::test {

// The levels this processor has, plain first.
inline std::vector<photo::VectorUnits> levels_here() {
    std::vector<photo::VectorUnits> out;
    for (auto u = photo::VectorUnits::Plain; u <= photo::processor_vector_units();
         u = static_cast<photo::VectorUnits>(static_cast<int>(u) + 1))
        out.push_back(u);
    return out;
}

// While it lives, the kernels take the paths of `units`, whatever PELVOR_VECTOR_UNITS says.
class ForcedUnits {
public:
    explicit ForcedUnits(photo::VectorUnits units) { photo::force_vector_units(units); }
    ~ForcedUnits() { photo::force_vector_units(std::nullopt); }
    ForcedUnits(const ForcedUnits&) = delete;
    ForcedUnits& operator=(const ForcedUnits&) = delete;
};

// What `f` answers with the kernels of `units`.
template <typename F>
auto at_level(photo::VectorUnits units, F&& f) {
    const ForcedUnits forced(units);
    return std::forward<F>(f)();
}

inline std::string level_name(photo::VectorUnits units) {
    return std::string(photo::vector_units_name(units));
}

}  // namespace pelvor::test
