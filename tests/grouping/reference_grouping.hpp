// The grouping's steps written out plainly (quadratic greedy pass, sequential turned search, no
// packing) and with nothing taken from the code under test: the yardstick that the fast version
// must match group for group. Paths are the simple ones of the synthetic sets ("/folder/NAME.ext",
// ASCII), so the RAW+JPEG key is just the folder and the lower-cased stem.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "photo/record.hpp"

namespace pelvor::testing {

namespace reference {

inline unsigned distance(u128 a, u128 b) {
    const u128 x = a ^ b;
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(x)) +
                                 std::popcount(static_cast<std::uint64_t>(x >> 64)));
}

inline std::string lower(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Folder and lower-cased stem of "/folder/NAME.ext".
inline std::pair<std::string, std::string> folder_and_stem(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return {path.substr(0, slash), lower(dot == std::string::npos ? name : name.substr(0, dot))};
}

inline bool is_raw(const std::string& path) {
    static const std::set<std::string> kRaw = {"dng", "arw", "sr2", "srf", "cr2", "cr3",
                                               "nef", "nrw", "orf", "rw2", "raf", "pef"};
    const auto dot = path.rfind('.');
    return dot != std::string::npos && kRaw.contains(lower(path.substr(dot + 1)));
}

// Union-find without ranks or path compression: slow and obviously right.
struct Sets {
    std::vector<std::size_t> parent;
    explicit Sets(std::size_t n) : parent(n) {
        for (std::size_t i = 0; i < n; ++i) parent[i] = i;
    }
    std::size_t root(std::size_t x) const {
        while (parent[x] != x) x = parent[x];
        return x;
    }
    void unite(std::size_t a, std::size_t b) {
        a = root(a);
        b = root(b);
        if (a != b) parent[b] = a;
    }
};

}  // namespace reference

// The groups as sets of record indices, sorted, in no particular group order.
inline std::set<std::vector<std::size_t>> reference_groups(std::span<const photo::Record> records,
                                                           std::uint32_t threshold) {
    using reference::distance;
    const std::size_t n = records.size();
    reference::Sets sets(n);

    // Byte-identical files.
    std::map<std::string, std::size_t> digest;
    for (std::size_t i = 0; i < n; ++i) {
        if (!records[i].sha) continue;
        auto [it, fresh] = digest.try_emplace(*records[i].sha, i);
        if (!fresh) sets.unite(it->second, i);
    }
    // RAW and JPEG of one shot: one folder and stem with a RAW file among them.
    std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> pairs;
    for (std::size_t i = 0; i < n; ++i) pairs[reference::folder_and_stem(records[i].photo.path)].push_back(i);
    for (const auto& [key, list] : pairs) {
        bool raw = false;
        for (auto i : list) raw = raw || reference::is_raw(records[i].photo.path);
        if (raw)
            for (std::size_t k = 1; k < list.size(); ++k) sets.unite(list[0], list[k]);
    }
    // Similar shots: each photo not yet taken leads and takes every later one near it.
    std::vector<bool> assigned(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (!records[i].phash || assigned[i]) continue;
        for (std::size_t j = i + 1; j < n; ++j) {
            if (assigned[j] || !records[j].phash) continue;
            if (distance(*records[i].phash, *records[j].phash) <= threshold) {
                assigned[j] = true;
                sets.unite(i, j);
            }
        }
        assigned[i] = true;
    }
    // Turned shots: a photo still alone joins the first photo that one of its turns matches.
    std::vector<std::size_t> count(n, 0);
    for (std::size_t i = 0; i < n; ++i) ++count[sets.root(i)];
    std::vector<std::pair<std::size_t, std::size_t>> matches;
    for (std::size_t s = 0; s < n; ++s) {
        if (!records[s].turned || count[sets.root(s)] != 1) continue;
        for (std::size_t m = 0; m < n; ++m) {
            if (m == s || !records[m].phash) continue;
            bool hit = false;
            for (auto t : *records[s].turned) hit = hit || distance(t, *records[m].phash) <= threshold;
            if (hit) {
                matches.emplace_back(s, m);
                break;
            }
        }
    }
    for (auto [s, m] : matches) {
        if (count[sets.root(s)] != 1) continue;
        const auto joined = count[sets.root(s)] + count[sets.root(m)];
        sets.unite(s, m);
        count[sets.root(s)] = joined;
    }
    std::map<std::size_t, std::vector<std::size_t>> comps;
    for (std::size_t i = 0; i < n; ++i) comps[sets.root(i)].push_back(i);
    std::set<std::vector<std::size_t>> out;
    for (auto& [r, list] : comps)
        if (list.size() >= 2) out.insert(list);
    return out;
}

}  // namespace pelvor::testing
