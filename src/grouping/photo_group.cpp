#include "grouping/photo_group.hpp"

#include <algorithm>

#include "grouping/hash_distance.hpp"
#include "grouping/keeper.hpp"
#include "grouping/pair_key.hpp"
#include "photo/formats/reader.hpp"

namespace pelvor::grouping {
namespace {

using photo::Record;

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

// Members with the same photo hash and the same turned hashes stand in for one another: two of
// them are 0 apart, and each is as far from any other member as the rest of them. So only distinct
// hashes are compared, each pair in the order(s) its members meet in the list: a before b counts
// when some member of a comes before some member of b, that is when a's first member comes before
// b's last. 40,000 copies of one picture then cost 40,000 steps, not 800 million comparisons.
struct DistinctHash {
    const Record* record;     // its first member
    std::size_t first, last;  // positions of its first and last member
};

bool same_hashes(const Record& a, const Record& b) { return a.phash == b.phash && a.turned == b.turned; }

bool hashes_before(const Record& a, const Record& b) {
    if (*a.phash != *b.phash) return *a.phash < *b.phash;
    if (a.turned.has_value() != b.turned.has_value()) return !a.turned.has_value();
    return a.turned && *a.turned < *b.turned;
}

std::vector<DistinctHash> distinct_hashes(std::span<const Record> records,
                                          const std::vector<std::size_t>& members) {
    std::vector<std::size_t> at;
    at.reserve(members.size());
    for (std::size_t k = 0; k < members.size(); ++k)
        if (records[members[k]].phash) at.push_back(k);
    const auto of = [&](std::size_t k) -> const Record& { return records[members[k]]; };
    std::ranges::stable_sort(at, [&](std::size_t a, std::size_t b) { return hashes_before(of(a), of(b)); });
    std::vector<DistinctHash> out;
    for (const auto k : at) {
        if (!out.empty() && same_hashes(*out.back().record, of(k)))
            out.back().last = k;  // positions ascend within a run: the sort is stable
        else
            out.push_back({&of(k), k, k});
    }
    std::ranges::sort(out, {}, &DistinctHash::first);
    return out;
}

// How far the later member b is from the earlier member a: a's turned hashes count, b's do not.
unsigned pair_distance(const Record& a, const Record& b) {
    unsigned d = hash_distance(*b.phash, *a.phash);
    if (a.turned)
        for (const auto t : *a.turned) d = std::min(d, hash_distance(*b.phash, t));
    return d;
}

}  // namespace

Similarity member_similarity(std::span<const Record> records, const std::vector<std::size_t>& members) {
    const auto hashes = distinct_hashes(records, members);
    unsigned worst = 0;
    std::uint64_t compared = 0;
    for (std::size_t a = 0; a < hashes.size(); ++a)
        for (std::size_t b = a + 1; b < hashes.size(); ++b) {
            // hashes[a] first meets hashes[b] before hashes[b]'s last member; the other order
            // counts only when some member of hashes[a] comes after one of hashes[b].
            worst = std::max(worst, pair_distance(*hashes[a].record, *hashes[b].record));
            ++compared;
            if (hashes[b].first < hashes[a].last) {
                worst = std::max(worst, pair_distance(*hashes[b].record, *hashes[a].record));
                ++compared;
            }
        }
    return {similarity_percent(worst), compared};
}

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
        case KeepReason::Captured:
            return "captured";
        case KeepReason::Oldest:
            return "oldest";
        case KeepReason::Lossless:
            return "lossless";
        case KeepReason::Present:
            return "present";
    }
    return "recent";
}

PhotoGroup make_group(std::span<const Record> records, std::vector<std::size_t> members) {
    PhotoGroup group;
    const bool exact = is_exact(records, members);
    group.similarity = exact ? 100 : member_similarity(records, members).percent;

    const Keeper keeper = choose_keeper(records, members);
    group.suggested = keeper.suggested;
    group.reason = keeper.reason;

    group.kind = is_pair(records, members) ? GroupKind::Pair : exact ? GroupKind::Exact : GroupKind::Similar;
    group.indices = std::move(members);
    return group;
}

std::uint64_t reclaimable_bytes(std::span<const Record> records, const PhotoGroup& group) {
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < group.indices.size(); ++k) {
        const auto& photo = records[group.indices[k]].photo;
        if (k != group.suggested && !photo.missing) total += photo.size;  // a missing photo frees nothing
    }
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
