/*
 * Builds the day list of the current scan. Under the scan lock, each analysed record is counted
 * into its local day, with its thumbnail as a cover when it has one and its preview otherwise. The
 * days are then sorted by key and sent back as JSON.
 */
#include "grouping/days.hpp"

#include <algorithm>
#include <mutex>

#include "grouping/commands.hpp"
#include "grouping/day_key.hpp"
#include "scan/analysis_phase.hpp"

namespace pelvor::grouping {

// Rvalue-qualified because each entry is moved out of the map, which leaves the counter spent. The
// map key is copied in because add() creates entries with an empty key.
std::vector<DayEntry> DayCounter::sorted() && {
    std::vector<DayEntry> out;
    out.reserve(days_.size());
    for (auto& [key, day] : days_) {
        day.key = key;
        out.push_back(std::move(day));
    }
    std::ranges::sort(out, {}, &DayEntry::key);
    return out;
}

json day_list_json(const std::vector<DayEntry>& days) {
    json list = json::array();
    for (const auto& day : days)
        list.push_back(
            {{"key", day.key}, {"count", day.count}, {"bytes", day.bytes}, {"covers", day.covers}});
    return list;
}

CommandResult days_command(Env& env) {
    std::vector<DayEntry> days;
    {
        std::lock_guard lock(env.scan.mutex);
        DayCounter counter;
        // A photo that gave no picture is no photo of its day: it has nothing to show.
        for (const auto& r : env.scan.records)
            if (!scan::unanalysed(r))
                counter.add(day_key(r.photo.taken), r.photo.size,
                            [&] { return r.photo.thumb ? *r.photo.thumb : r.photo.preview; });
        // Records are read only while the lock is held; the JSON is built after the lock is
        // released.
        days = std::move(counter).sorted();
    }
    return day_list_json(days);
}

}  // namespace pelvor::grouping
