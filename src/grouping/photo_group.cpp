#include "grouping/photo_group.hpp"

#include <algorithm>

#include "grouping/hash_distance.hpp"
#include "grouping/pair_key.hpp"
#include "grouping/total_order.hpp"
#include "photo/formats/reader.hpp"

namespace pelvor::grouping {
namespace {

using photo::Photo;
using photo::Record;

std::uint64_t pixels(const Photo& p) { return std::uint64_t{p.width} * p.height; }
double sharpness(const Photo& p) { return p.blur.value_or(0.0); }

// True when a ranks at least as high as b as the photo to keep.
bool ranks_at_least(const Photo& a, const Photo& b) {
    if (a.library != b.library) return a.library;
    if (a.kind.has_value() != b.kind.has_value()) return a.kind.has_value();
    if (pixels(a) != pixels(b)) return pixels(a) > pixels(b);
    const auto sa = total_order_key(sharpness(a)), sb = total_order_key(sharpness(b));
    if (sa != sb) return sa > sb;
    return a.taken >= b.taken;
}

std::optional<KeepReason> first_difference(const Photo& keeper, const Photo& other) {
    if (keeper.library != other.library) return KeepReason::Library;
    if (keeper.kind.has_value() != other.kind.has_value()) return KeepReason::Raw;
    if (pixels(keeper) != pixels(other)) return KeepReason::Pixels;
    if (sharpness(keeper) != sharpness(other)) return KeepReason::Sharp;
    if (keeper.taken != other.taken) return KeepReason::Recent;
    return std::nullopt;
}

bool is_exact(std::span<const Record> records, const std::vector<std::size_t>& members) {
    const auto& first = records[members.front()].sha;
    if (!first) return false;
    return std::ranges::all_of(members, [&](std::size_t m) { return records[m].sha == first; });
}

bool is_pair(std::span<const Record> records, const std::vector<std::size_t>& members) {
    const auto first = pair_key(records[members.front()].photo.path);
    if (!first) return false;
    bool raw = false;
    for (const auto m : members) {
        const auto& path = records[m].photo.path;
        if (pair_key(path) != first) return false;
        raw = raw || photo::is_raw_path(path);
    }
    return raw;
}

std::uint32_t similarity(std::span<const Record> records, const std::vector<std::size_t>& members) {
    unsigned worst = 0;
    for (std::size_t j = 0; j < members.size(); ++j) {
        const auto& a = records[members[j]];
        if (!a.phash) continue;
        for (std::size_t k = j + 1; k < members.size(); ++k) {
            const auto& b = records[members[k]];
            if (!b.phash) continue;
            unsigned d = hash_distance(*b.phash, *a.phash);
            if (a.turned)
                for (const auto t : *a.turned) d = std::min(d, hash_distance(*b.phash, t));
            worst = std::max(worst, d);
        }
    }
    return similarity_percent(worst);
}

}  // namespace

std::string_view kind_name(GroupKind kind) {
    switch (kind) {
        case GroupKind::Exact:
            return "exact";
        case GroupKind::Pair:
            return "pair";
        case GroupKind::Similar:
            return "similar";
    }
    return "similar";
}

std::string_view reason_name(KeepReason reason) {
    switch (reason) {
        case KeepReason::Library:
            return "library";
        case KeepReason::Raw:
            return "raw";
        case KeepReason::Pixels:
            return "pixels";
        case KeepReason::Sharp:
            return "sharp";
        case KeepReason::Recent:
            return "recent";
    }
    return "recent";
}

PhotoGroup make_group(std::span<const Record> records, std::vector<std::size_t> members) {
    PhotoGroup group;
    const bool exact = is_exact(records, members);
    group.similarity = exact ? 100 : similarity(records, members);

    std::size_t best = 0;
    for (std::size_t k = 1; k < members.size(); ++k)
        if (ranks_at_least(records[members[k]].photo, records[members[best]].photo)) best = k;
    group.suggested = best;

    std::optional<std::size_t> runner_up;
    for (std::size_t k = 0; k < members.size(); ++k) {
        if (k == best) continue;
        if (!runner_up || ranks_at_least(records[members[k]].photo, records[members[*runner_up]].photo))
            runner_up = k;
    }
    if (runner_up)
        group.reason = first_difference(records[members[best]].photo, records[members[*runner_up]].photo);

    group.kind = is_pair(records, members) ? GroupKind::Pair : exact ? GroupKind::Exact : GroupKind::Similar;
    group.indices = std::move(members);
    return group;
}

std::uint64_t reclaimable_bytes(std::span<const Record> records, const PhotoGroup& group) {
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < group.indices.size(); ++k)
        if (k != group.suggested) total += records[group.indices[k]].photo.size;
    return total;
}

void sort_by_reclaimable(std::span<const Record> records, std::vector<PhotoGroup>& groups) {
    std::vector<std::pair<std::uint64_t, std::size_t>> keys;
    keys.reserve(groups.size());
    for (std::size_t k = 0; k < groups.size(); ++k)
        keys.emplace_back(reclaimable_bytes(records, groups[k]), k);
    std::ranges::stable_sort(keys, [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<PhotoGroup> sorted;
    sorted.reserve(groups.size());
    for (const auto& [bytes, k] : keys) sorted.push_back(std::move(groups[k]));
    groups = std::move(sorted);
}

}  // namespace pelvor::grouping
