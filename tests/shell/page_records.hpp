// The page's declarations of the records the native side writes (page/src/records.ts), made from
// the record tables: each field under its name, in the table's order, with its value's type in
// TypeScript; left out (`?`) when it is written only when set, `| null` when it is written as
// null when absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "photo/record_fields.hpp"

namespace pelvor::test {

template <class S>
struct PageInterface {
    std::string_view name;
    std::string_view note;
    using Struct = S;
};

// The records the page receives, in the order it declares them.
inline constexpr auto kPageInterfaces = std::tuple{
    PageInterface<photo::Measurements>{"Measurements",
                                       "The raw measures of one photo; each only when it could be computed."},
    PageInterface<photo::BadShot>{
        "BadShot", "The verdicts shown to the user, each only when set; severities from 0 to 1."},
    PageInterface<photo::Colour>{
        "Colour", "A photo's dominant hue in CIELAB degrees [0, 360) and the share of pixels near it."},
    PageInterface<photo::Photo>{"Photo", "One photo as the native side writes it."},
};

template <class T>
constexpr bool kIsOptional = false;
template <class T>
constexpr bool kIsOptional<std::optional<T>> = true;
template <class T>
constexpr bool kIsPair = false;
template <class A, class B>
constexpr bool kIsPair<std::pair<A, B>> = true;

// The name the page declares a record type under.
template <class S>
std::string page_interface_name() {
    std::string name;
    std::apply(
        [&](const auto&... i) {
            ((std::is_same_v<typename std::remove_cvref_t<decltype(i)>::Struct, S> ? (name = i.name, 0) : 0),
             ...);
        },
        kPageInterfaces);
    return name;
}

template <class T>
std::string page_type() {
    if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (std::is_arithmetic_v<T>) {
        return "number";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "string";
    } else if constexpr (kIsPair<T>) {
        return "[" + page_type<typename T::first_type>() + ", " + page_type<typename T::second_type>() + "]";
    } else {
        static_assert(photo::kHasFields<T>, "a field of a type the page has no word for");
        return page_interface_name<T>();
    }
}

inline std::string page_records_source() {
    std::string out =
        "// Generated from the native side's record tables (src/photo/record_fields.hpp), whose types\n"
        "// say what each field means (src/photo/record.hpp): edit those, then run\n"
        "//   cmake --build build/release --target page_records\n"
        "// A test of the native side checks that this file is what they make.\n";
    std::apply(
        [&](const auto&... i) {
            const auto one = [&](const auto& interface) {
                using S = typename std::remove_cvref_t<decltype(interface)>::Struct;
                out += "\n// " + std::string(interface.note) + "\nexport interface " +
                       std::string(interface.name) + " {\n";
                photo::for_each_field(photo::fields_of<S>(), [&](const auto& f) {
                    using T = typename std::remove_cvref_t<decltype(f)>::Type;
                    const bool left_out = f.written == photo::Written::WhenSet;
                    std::string type;
                    if constexpr (kIsOptional<T>) {
                        type = page_type<typename T::value_type>() + (left_out ? "" : " | null");
                    } else {
                        type = page_type<T>();
                    }
                    out += "  " + std::string(f.name) + (left_out ? "?: " : ": ") + type + ";\n";
                });
                out += "}\n";
            };
            (one(i), ...);
        },
        kPageInterfaces);
    return out;
}

}  // namespace pelvor::test
