// The grouping's steps written out plainly (quadratic greedy pass, sequential turned search, no
// packing): the yardstick that the fast version must match group for group.
#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "grouping/hash_distance.hpp"
#include "grouping/pair_key.hpp"
#include "grouping/scan_result.hpp"
#include "photo/reader.hpp"

namespace pelvor::testing {

// The groups as sets of record indices, sorted, in no particular group order.
inline std::set<std::vector<std::size_t>> reference_groups(std::span<const photo::Record> records,
                                                           std::uint32_t threshold) {
    using grouping::hash_distance;
    const std::size_t n = records.size();
    std::vector<std::size_t> parent(n);
    for (std::size_t i = 0; i < n; ++i) parent[i] = i;
    const auto root = [&](std::size_t x) { return grouping::find_root(parent, x); };
    const auto unite = [&](std::size_t a, std::size_t b) { grouping::union_photos(parent, a, b); };

    std::map<std::string, std::size_t> digest;
    for (std::size_t i = 0; i < n; ++i) {
        if (!records[i].sha) continue;
        auto [it, fresh] = digest.try_emplace(*records[i].sha, i);
        if (!fresh) unite(it->second, i);
    }
    std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> pairs;
    for (std::size_t i = 0; i < n; ++i)
        if (auto k = grouping::pair_key(records[i].photo.path)) pairs[{k->folder, k->stem}].push_back(i);
    for (const auto& [key, list] : pairs) {
        bool raw = false;
        for (auto i : list) raw = raw || photo::is_raw_path(records[i].photo.path);
        if (raw)
            for (std::size_t k = 1; k < list.size(); ++k) unite(list[0], list[k]);
    }
    std::vector<bool> assigned(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (!records[i].phash || assigned[i]) continue;
        for (std::size_t j = i + 1; j < n; ++j) {
            if (assigned[j] || !records[j].phash) continue;
            if (hash_distance(*records[i].phash, *records[j].phash) <= threshold) {
                assigned[j] = true;
                unite(i, j);
            }
        }
        assigned[i] = true;
    }
    std::vector<std::size_t> count(n, 0);
    for (std::size_t i = 0; i < n; ++i) ++count[root(i)];
    std::vector<std::pair<std::size_t, std::size_t>> matches;
    for (std::size_t s = 0; s < n; ++s) {
        if (!records[s].turned || count[root(s)] != 1) continue;
        for (std::size_t m = 0; m < n; ++m) {
            if (m == s || !records[m].phash) continue;
            bool hit = false;
            for (auto t : *records[s].turned) hit = hit || hash_distance(t, *records[m].phash) <= threshold;
            if (hit) {
                matches.emplace_back(s, m);
                break;
            }
        }
    }
    for (auto [s, m] : matches) {
        if (count[root(s)] != 1) continue;
        const auto joined = count[root(s)] + count[root(m)];
        unite(s, m);
        count[root(s)] = joined;
    }
    std::map<std::size_t, std::vector<std::size_t>> comps;
    for (std::size_t i = 0; i < n; ++i) comps[root(i)].push_back(i);
    std::set<std::vector<std::size_t>> out;
    for (auto& [r, list] : comps)
        if (list.size() >= 2) out.insert(list);
    return out;
}

}  // namespace pelvor::testing
