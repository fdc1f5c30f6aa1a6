/*
 * Decides which vector-unit level the kernels use. The processor is asked once through the
 * compiler's CPU builtins, and the PELVOR_VECTOR_UNITS setting is read once and capped at the
 * processor's level. The result is published in vector_units_detail::current on the first ask, and
 * force_vector_units can replace it. Function-local statics make each one-time step run once, even
 * when several threads reach it together.
 */
#include "photo/vector_units.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace pelvor::photo {
namespace {

// Indexed by the enum's value, so the order must match the enum's.
constexpr std::array<std::string_view, 4> kNames = {"plain", "ssse3", "avx2", "avx512"};

VectorUnits ask_processor() {
    __builtin_cpu_init();  // this may run before the constructors that would have done it
    // Each test returns at the first missing feature, walking up the levels.
    if (!__builtin_cpu_supports("ssse3")) return VectorUnits::Plain;
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("popcnt")) return VectorUnits::Ssse3;
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw")) return VectorUnits::Avx2;
    return VectorUnits::Avx512;
}

VectorUnits read_setting() {
    const char* text = std::getenv("PELVOR_VECTOR_UNITS");
    if (text == nullptr || *text == '\0') return processor_vector_units();
    const auto named = vector_units_named(text);
    if (!named) {
        std::fprintf(stderr, "PELVOR_VECTOR_UNITS=%s is not one of plain, ssse3, avx2, avx512: ignored\n",
                     text);
        return processor_vector_units();
    }
    // A named level wider than the processor's is lowered to it: avx512 on an Avx2 processor gives
    // Avx2.
    return std::min(*named, processor_vector_units());
}

VectorUnits setting() {
    static const VectorUnits units = read_setting();
    return units;
}

}  // namespace

VectorUnits vector_units_detail::first_ask() {
    // A level forced in the meantime stays.
    int units = -1;
    // Stores the setting only if current still holds -1, then returns whatever current holds.
    current.compare_exchange_strong(units, static_cast<int>(setting()), std::memory_order_relaxed);
    return static_cast<VectorUnits>(current.load(std::memory_order_relaxed));
}

VectorUnits processor_vector_units() {
    static const VectorUnits units = ask_processor();
    return units;
}

void force_vector_units(std::optional<VectorUnits> units) {
    // No level restores the setting's level; a forced level is capped at the processor's.
    const VectorUnits level = units ? std::min(*units, processor_vector_units()) : setting();
    vector_units_detail::current.store(static_cast<int>(level), std::memory_order_relaxed);
}

bool has_avx512_popcount() {
    // Requires the Avx512 level first, so the extra features are only asked about on such a
    // processor.
    static const bool yes = processor_vector_units() == VectorUnits::Avx512 &&
                            __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vpopcntdq");
    return yes;
}

std::string_view vector_units_name(VectorUnits units) { return kNames[static_cast<std::size_t>(units)]; }

std::optional<VectorUnits> vector_units_named(std::string_view name) {
    const auto it = std::find(kNames.begin(), kNames.end(), name);
    if (it == kNames.end()) return std::nullopt;
    // The position in kNames is the enum value.
    return static_cast<VectorUnits>(it - kNames.begin());
}

}  // namespace pelvor::photo
