// The one reader of ISO base media boxes (the HEIF family): each box's size is checked against
// the box that holds it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "photo/formats/byte_source.hpp"

namespace pelvor::photo {

struct Box {
    std::array<char, 4> type{};
    std::uint64_t start = 0;  // the box's first byte
    std::uint64_t body = 0;   // the first byte after its header
    std::uint64_t end = 0;    // one past its last byte

    bool is(std::string_view t) const { return t.size() == 4 && std::string_view(type.data(), 4) == t; }
};

// The box at `at` inside [at, end): a size of 0 runs to `end`, a size of 1 is followed by a 64-bit
// size. None when the header or the size does not fit.
std::optional<Box> read_box(ByteSource& source, std::uint64_t at, std::uint64_t end);

// The first box of `type` among the boxes from `from` to `end`; none when there is none or a box
// before it is malformed.
std::optional<Box> find_box(ByteSource& source, std::uint64_t from, std::uint64_t end, std::string_view type);

// The properties of a HEIF file's primary item: the ipco property boxes (numbered from 1 in their
// order) and the indices the primary item's ipma entries give it, in their order.
struct HeifPrimary {
    std::vector<Box> properties;
    std::vector<std::uint32_t> associations;  // indices into `properties`, from 1
    bool has_primary = false;                 // the file names its primary item (pitm)
};
std::optional<HeifPrimary> read_heif_primary(ByteSource& source);

}  // namespace pelvor::photo
