// The fields of the records, each declared once: the name it has in the scan cache, in the page's
// answers and in projects, the member that holds it (whose type is the kind of value: a text, an
// unsigned or signed whole number of its width, a 32- or 64-bit float, a flag, a record of its
// own; optional when it may be absent), how it is written, and whether a reader needs it. The
// writers and readers of JSON and of projects go through these tables in their order, so a field
// is added in one row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "photo/record.hpp"

namespace pelvor::photo {

// How a field stands in a written object.
enum class Written : std::uint8_t {
    Always,   // its key always, null when the value is absent
    WhenSet,  // its key only when the value is present (a flag: only when set)
};

template <class S, class T>
struct Field {
    std::string_view name;
    T S::*member;
    Written written;
    bool required;  // an object without this key is refused

    using Struct = S;
    using Type = T;
};
template <class S, class T>
Field(std::string_view, T S::*, Written, bool) -> Field<S, T>;

inline constexpr auto kMeasurementsFields = std::tuple{
    Field{"focus", &Measurements::focus, Written::WhenSet, false},
    Field{"face_sharpness", &Measurements::face_sharpness, Written::WhenSet, false},
    Field{"soft_share", &Measurements::soft_share, Written::WhenSet, false},
    Field{"faces", &Measurements::faces, Written::WhenSet, false},
    Field{"faces_closed", &Measurements::faces_closed, Written::WhenSet, false},
    Field{"closed_eyes", &Measurements::closed_eyes, Written::WhenSet, false},
    Field{"underexposed", &Measurements::underexposed, Written::WhenSet, false},
    Field{"overexposed", &Measurements::overexposed, Written::WhenSet, false},
};

inline constexpr auto kBadShotFields = std::tuple{
    Field{"blur", &BadShot::blur, Written::WhenSet, false},
    Field{"closed_eyes", &BadShot::closed_eyes, Written::WhenSet, false},
    Field{"underexposed", &BadShot::underexposed, Written::WhenSet, false},
    Field{"overexposed", &BadShot::overexposed, Written::WhenSet, false},
    Field{"faces", &BadShot::faces, Written::WhenSet, false},
    Field{"faces_closed", &BadShot::faces_closed, Written::WhenSet, false},
};

inline constexpr auto kColourFields = std::tuple{
    Field{"hue", &Colour::hue, Written::Always, true},
    Field{"coverage", &Colour::coverage, Written::Always, true},
};

inline constexpr auto kPhotoFields = std::tuple{
    Field{"path", &Photo::path, Written::Always, true},
    Field{"name", &Photo::name, Written::Always, true},
    Field{"size", &Photo::size, Written::Always, true},
    Field{"width", &Photo::width, Written::Always, true},
    Field{"height", &Photo::height, Written::Always, true},
    Field{"taken", &Photo::taken, Written::Always, true},
    Field{"blur", &Photo::blur, Written::Always, false},
    Field{"preview", &Photo::preview, Written::Always, true},
    Field{"thumb", &Photo::thumb, Written::Always, false},
    Field{"measurements", &Photo::measurements, Written::Always, false},
    Field{"bad_shot", &Photo::bad_shot, Written::Always, false},
    Field{"library", &Photo::library, Written::Always, false},
    Field{"missing", &Photo::missing, Written::Always, false},
    Field{"lat", &Photo::lat, Written::Always, false},
    Field{"lon", &Photo::lon, Written::Always, false},
    Field{"preview_dims", &Photo::preview_dims, Written::Always, false},
    Field{"format", &Photo::format, Written::Always, false},
    Field{"device", &Photo::device, Written::Always, false},
    Field{"colour", &Photo::colour, Written::Always, false},
    Field{"kind", &Photo::kind, Written::Always, false},
};

inline constexpr auto kRecordFields = std::tuple{
    Field{"photo", &Record::photo, Written::Always, true},
    Field{"sha", &Record::sha, Written::Always, false},
    Field{"phash", &Record::phash, Written::Always, false},
    Field{"turned", &Record::turned, Written::WhenSet, false},
    Field{"taken_from_file", &Record::taken_from_file, Written::WhenSet, false},
    Field{"modified", &Record::modified, Written::WhenSet, false},
};

inline constexpr std::tuple<> kNoFields{};

// The table of a record type; an empty one for any other type.
template <class S>
constexpr const auto& fields_of() {
    if constexpr (std::is_same_v<S, Measurements>)
        return kMeasurementsFields;
    else if constexpr (std::is_same_v<S, BadShot>)
        return kBadShotFields;
    else if constexpr (std::is_same_v<S, Colour>)
        return kColourFields;
    else if constexpr (std::is_same_v<S, Photo>)
        return kPhotoFields;
    else if constexpr (std::is_same_v<S, Record>)
        return kRecordFields;
    else
        return kNoFields;
}

template <class S>
inline constexpr bool kHasFields = std::tuple_size_v<std::remove_cvref_t<decltype(fields_of<S>())>> > 0;

// Calls fn(field) for each field of the table, in order.
template <class Table, class F>
constexpr void for_each_field(const Table& table, F&& fn) {
    std::apply([&](const auto&... field) { (fn(field), ...); }, table);
}

// Calls fn(field) for field i of the table; nothing for an i beyond it.
template <class Table, class F>
constexpr void visit_field(const Table& table, std::size_t i, F&& fn) {
    [&]<std::size_t... I>(std::index_sequence<I...>) { ((i == I ? (fn(std::get<I>(table)), 0) : 0), ...); }
    (std::make_index_sequence<std::tuple_size_v<Table>>());
}

template <class Table>
constexpr auto field_names(const Table& table) {
    return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
                      table);
}

}  // namespace pelvor::photo
