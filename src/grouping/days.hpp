// Day lists: one entry per local calendar day of a list of photos, with the day's count, bytes
// and up to four cover images, ordered by key.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/command.hpp"

namespace pelvor::grouping {

struct DayEntry {
    std::string key;
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    std::vector<std::string> covers;  // at most four, in the order the photos were met
    bool operator==(const DayEntry&) const = default;
};

inline constexpr std::size_t kCoversPerDay = 4;

// Counts photos into days; a day keeps the covers of its first four photos.
class DayCounter {
public:
    // Counts one photo; `cover` is asked for only while the day still lacks covers.
    template <typename CoverFn>
    void add(const std::string& key, std::uint64_t bytes, CoverFn cover) {
        auto& day = days_[key];
        day.count += 1;
        // Sizes may come from a project file: the sum stops at the largest number, never wraps.
        day.bytes = bytes > UINT64_MAX - day.bytes ? UINT64_MAX : day.bytes + bytes;
        if (day.covers.size() < kCoversPerDay) day.covers.push_back(cover());
    }
    bool has(const std::string& key) const { return days_.contains(key); }
    // The days in key order (byte by byte, so the empty key comes first).
    std::vector<DayEntry> sorted() &&;

private:
    std::unordered_map<std::string, DayEntry> days_;
};

// [{"key","count","bytes","covers"}, ...] in list order.
json day_list_json(const std::vector<DayEntry>& days);

}  // namespace pelvor::grouping
