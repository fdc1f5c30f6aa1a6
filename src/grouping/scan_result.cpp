/*
 * Groups record indices with a union-find, joining in turn records with equal content digests, RAW
 * files with others of the same folder and stem, photos whose hashes lie within `threshold`, and
 * still-alone turned shots with a rotated match. One `parent` vector passes through the four join
 * steps, and their order matters: the turned step only considers photos that are still alone after
 * the other three. Components of two or more are cut to one record per path, made into groups in
 * parallel and sorted by reclaimable bytes. On request, each photo is also cloned with its
 * bad-shot verdict.
 */
#include "grouping/scan_result.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "grouping/bad_shot_verdicts.hpp"
#include "grouping/first_equal.hpp"
#include "grouping/hash_search.hpp"
#include "grouping/pair_key.hpp"
#include "grouping/search_memo.hpp"
#include "photo/formats/reader.hpp"

namespace pelvor::grouping {

using photo::Record;

// Path halving points each visited node at its grandparent. For the chain 3→2→1→0, parent[3]
// becomes 1, then parent[1] becomes 0, and 0 is returned, so later walks are shorter.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

void union_photos(std::vector<std::size_t>& parent, std::size_t a, std::size_t b) {
    const auto ra = find_root(parent, a);
    const auto rb = find_root(parent, b);
    // The root of `a`'s tree stays the root. Joining a node with itself or with a node of the same
    // tree changes nothing.
    if (ra != rb) parent[rb] = ra;
}

namespace {

std::vector<std::pair<std::size_t, std::size_t>> rotated_matches(
    const std::shared_ptr<const SearchHashes>& hashes, std::span<const std::size_t> alone,
    std::uint32_t threshold) {
    std::vector<std::size_t> found(alone.size(), kNoMatch);
    memo_turned_matches(hashes, threshold, alone, found.data());
    std::vector<std::pair<std::size_t, std::size_t>> matches;
    for (std::size_t k = 0; k < alone.size(); ++k)
        if (found[k] != kNoMatch) matches.emplace_back(alone[k], hashes->photo_record[found[k]]);
    return matches;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> find_rotated_matches(std::span<const std::size_t> alone,
                                                                      std::span<const Record> records,
                                                                      std::uint32_t threshold) {
    // `search_hashes` may hand back a kept packing when the records are the same, so a repeated
    // call packs nothing anew.
    return rotated_matches(search_hashes(records), alone, threshold);
}

namespace {

void join_exact_duplicates(std::span<const Record> records, std::vector<std::size_t>& parent) {
    // A record without a digest passes a null pointer. Only a record whose first equal is another
    // index joins it, and `first[i] == i` marks the first of its kind.
    const auto first = first_equal(
        records.size(), [&](std::size_t i) { return records[i].sha ? &*records[i].sha : nullptr; });
    for (std::size_t i = 0; i < records.size(); ++i)
        if (first[i] != kNoMatch && first[i] != i) union_photos(parent, first[i], i);
}

void join_raw_pairs(std::span<const Record> records, std::vector<std::size_t>& parent) {
    // Only keys that some RAW file has can join anything, so the table holds those alone.
    std::vector<char> raw(records.size(), 0);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, records.size(), 256), [&](const auto& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i) raw[i] = photo::is_raw_path(records[i].photo.path);
    });
    // With no RAW file there is nothing to pair, so the keys are never built.
    if (std::ranges::find(raw, 1) == raw.end()) return;
    // The folder cannot hold a NUL, so folder + NUL + stem is a faithful text for the whole key.
    std::vector<std::optional<std::string>> keys(records.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, records.size(), 256), [&](const auto& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i)
            if (auto key = pair_key(records[i].photo.path)) {
                keys[i] = std::move(key->folder);
                *keys[i] += '\0';
                *keys[i] += key->stem;
            }
    });
    // The string_views point into `keys`, which is neither resized nor changed after this line, so
    // they stay valid until the function returns.
    std::unordered_map<std::string_view, std::size_t> first_with;  // RAW key -> its first member
    for (std::size_t i = 0; i < records.size(); ++i)
        if (raw[i] && keys[i]) first_with.try_emplace(*keys[i], kNoMatch);
    // In index order, so the first member met is the key's first; every later one joins it.
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!keys[i]) continue;
        const auto it = first_with.find(*keys[i]);
        if (it == first_with.end()) continue;
        // For example, with a.JPG at 0 and a.CR2 at 2 in one folder, index 0 claims the key and
        // index 2 then joins 0.
        if (it->second == kNoMatch)
            it->second = i;
        else
            union_photos(parent, it->second, i);
    }
}

void join_similar(const std::shared_ptr<const SearchHashes>& hashes, std::uint32_t threshold,
                  std::vector<std::size_t>& parent) {
    const auto leaders = memo_greedy_leaders(hashes, threshold);
    const auto& leader = *leaders;
    const auto& record_of = hashes->photo_record;
    for (std::size_t p = 0; p < leader.size(); ++p)
        if (leader[p] != p) union_photos(parent, record_of[leader[p]], record_of[p]);
}

void join_turned(std::span<const Record> records, const std::shared_ptr<const SearchHashes>& hashes,
                 std::uint32_t threshold, std::vector<std::size_t>& parent) {
    // Component sizes by root after the first three joins, so a photo already in a group is never
    // pulled into another by rotation.
    std::vector<std::size_t> size(records.size(), 0);
    for (std::size_t i = 0; i < records.size(); ++i) ++size[find_root(parent, i)];
    std::vector<std::size_t> alone;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].turned && size[find_root(parent, i)] == 1) alone.push_back(i);
    for (const auto& [s, m] : rotated_matches(hashes, alone, threshold)) {
        const auto rs = find_root(parent, s);
        // For example, with alone photos 4 and 9 matching each other, (4, 9) joins them and
        // records size 2. The pair (9, 4) then finds 9's root at size 2 and is skipped.
        if (size[rs] != 1) continue;  // an earlier match already took it in
        const auto joined = size[rs] + size[find_root(parent, m)];
        union_photos(parent, s, m);
        // Sizes are kept at the surviving root, which is s's root because union_photos keeps the
        // first argument's root.
        size[find_root(parent, s)] = joined;
    }
}

}  // namespace

ScanResult build_scan_result(std::span<const Record> records, std::uint32_t threshold, bool with_photos) {
    std::vector<std::size_t> parent(records.size());
    for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
    join_exact_duplicates(records, parent);
    join_raw_pairs(records, parent);
    const auto hashes = search_hashes(records);
    join_similar(hashes, threshold, parent);
    join_turned(records, hashes, threshold, parent);

    // Components of two or more in the order of their first member, each listed in index order.
    // Most photos are alone: they are counted, never listed.
    std::vector<std::size_t> root(records.size());
    std::vector<std::uint32_t> count(records.size(), 0);
    // Each root is cached so the later loops do not walk the trees again.
    for (std::size_t i = 0; i < records.size(); ++i) ++count[root[i] = find_root(parent, i)];
    std::vector<std::size_t> slot(records.size(), kNoMatch);
    std::vector<std::vector<std::size_t>> components;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto r = root[i];
        if (count[r] < 2) continue;
        // A root gets its slot when its first member is met in index order, which fixes the order
        // of the components.
        if (slot[r] == kNoMatch) {
            slot[r] = components.size();
            components.emplace_back().reserve(count[r]);
        }
        components[slot[r]].push_back(i);
    }

    // One file is one photo: a path listed twice (two records of one file) stands in a group once,
    // or the group's trash could take the very file it suggests to keep.
    std::erase_if(components, [&](std::vector<std::size_t>& members) {
        std::unordered_set<std::string_view> paths;
        // Keeps the first record of each path. The views point into `records`, which outlive the
        // set.
        std::erase_if(members, [&](std::size_t m) { return !paths.insert(records[m].photo.path).second; });
        return members.size() < 2;
    });

    ScanResult result;
    result.groups.resize(components.size());
    tbb::parallel_for(std::size_t{0}, components.size(), [&](std::size_t k) {
        // Each task writes only its own group slot and moves only its own component, so no write
        // is shared.
        result.groups[k] = make_group(records, std::move(components[k]));
    });
    sort_by_reclaimable(records, result.groups);
    for (const auto& g : result.groups) result.reclaimable_bytes += reclaimable_bytes(records, g);
    result.total_files = records.size();

    if (with_photos) {
        // Computed once over all records before the parallel loop, because every verdict reads it.
        const auto stats = blur_stats(records);
        result.photos.resize(records.size());
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, records.size(), 256), [&](const auto& range) {
            for (std::size_t i = range.begin(); i < range.end(); ++i) {
                auto& p = result.photos[i];
                p = photo::clone_photo(records[i].photo);
                p.bad_shot = judge_bad_shot(stats, records[i].photo);
            }
        });
    }
    return result;
}

}  // namespace pelvor::grouping
