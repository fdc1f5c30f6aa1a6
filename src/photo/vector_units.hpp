// The vector units the kernels may use, as one level: the widest the processor has, asked once,
// unless the PELVOR_VECTOR_UNITS setting (plain, ssse3, avx2 or avx512; read once) names a
// narrower one. Every kernel family picks its path from a table of its kernels by level
// (ByLevel), so that each path a user's processor takes can be run, and checked, on a wider one.
#pragma once

#include <atomic>
#include <optional>
#include <string_view>

namespace pelvor::photo {

// Each level has every unit of the levels before it.
enum class VectorUnits {
    Plain,   // what every x86-64 processor has
    Ssse3,   // SSSE3
    Avx2,    // AVX2 with POPCNT
    Avx512,  // AVX-512 F and BW
};

// The widest level this processor has.
VectorUnits processor_vector_units();

namespace vector_units_detail {
// The level in use, or -1 before the first ask: kernels read it on every call, so that is a load.
inline std::atomic<int> current{-1};
VectorUnits first_ask();
}  // namespace vector_units_detail

// The level the kernels use: the processor's, or the setting's when that is narrower; a level
// forced by force_vector_units comes first.
inline VectorUnits vector_units() {
    const int units = vector_units_detail::current.load(std::memory_order_relaxed);
    return units >= 0 ? static_cast<VectorUnits>(units) : vector_units_detail::first_ask();
}

// For tests and benchmarks: the kernels use `units` (the processor's level when it has fewer)
// until the next call; none goes back to the setting.
void force_vector_units(std::optional<VectorUnits> units);

// A kernel family's entries, one for each level: the one place that says which code runs at
// which level. An entry may serve several levels, as each level has the units of those before
// it. The plain entries are built for baseline x86-64 alone (in files of their own, *_plain.cpp,
// which a test disassembles).
template <typename Kernel>
struct ByLevel {
    Kernel plain, ssse3, avx2, avx512;

    constexpr Kernel at(VectorUnits units) const {
        switch (units) {
            case VectorUnits::Plain:
                return plain;
            case VectorUnits::Ssse3:
                return ssse3;
            case VectorUnits::Avx2:
                return avx2;
            case VectorUnits::Avx512:
                return avx512;
        }
        return plain;
    }
    // The entry of the level the kernels use now.
    Kernel in_use() const { return at(vector_units()); }
};

// AVX-512's population count of 64-bit lanes (VPOPCNTDQ, with DQ), which some processors of
// the AVX-512 level lack: the hash search's widest kernel needs it.
bool has_avx512_popcount();

// A level's name as the setting spells it, and the level a name spells (none for another word).
std::string_view vector_units_name(VectorUnits units);
std::optional<VectorUnits> vector_units_named(std::string_view name);

}  // namespace pelvor::photo
