#include "grouping/keeper.hpp"

#include <cstdint>
#include <map>
#include <tuple>

#include "grouping/total_order.hpp"

namespace pelvor::grouping {
namespace {

using photo::Record;

// Copies of one picture are not different shots: brightening, turning, watermarking or
// recompressing a photo moves its sharpness score a lot, so the score alone would keep a copy over
// its original. Measured on real photographs with the copies people make of them
// (bench/real_photo_set.sh, bench/keeper_table.mjs): against its original, a copy brightened by
// 1.5 EV scored up to 2x, one turned by a quarter up to 4.9x, one recompressed at q40 down to
// 0.26x, while a gaussian blur of sigma 5 still scored up to 1.09x. Focus hardly moves with such
// processing: no processed copy put its original below 0.75x the best focus of the members of its
// size, while every sigma-5 blur fell to 0.44x its original or below. So a member is clearly
// softer only when both measures agree:
// - focus under 0.6x the best: a fifth below what processing reached, a quarter above what real
//   blur reached;
// - and a score under 0.8x the best: a member whose focus alone dropped (a turned copy's went
//   down to 0.47x) stays equal, and when focus is missing the score alone decides, with a margin
//   that the score's own noise between shots of a burst does not cross.
constexpr double kSofterScore = 0.8;
constexpr double kSofterFocus = 0.6;

enum class Criterion { Present, Library, Raw, Pixels, Sharp, CaptureDate, Later, OlderFile };

// What a member ranks by, criterion by criterion.
struct Standing {
    bool present = true;  // its file is on this computer: only such a photo can be kept
    bool library = false;
    bool raw = false;
    std::uint64_t pixels = 0;
    bool soft = false;      // clearly softer than the sharpest member equal to it on the above
    bool captured = false;  // dated by its own capture date, not by its file
    std::int64_t taken = 0;
    std::optional<std::int64_t> modified;
};

// The sharpest score and focus among the members of one presence, library flag, kind and pixel
// count.
struct Sharpest {
    std::optional<double> score;
    std::optional<double> focus;
};

void raise(std::optional<double>& best, const std::optional<double>& v) {
    if (v && (!best || total_order_key(*v) > total_order_key(*best))) best = v;
}

std::vector<Standing> standings(std::span<const Record> records, const std::vector<std::size_t>& members) {
    std::vector<Standing> out;
    out.reserve(members.size());
    for (const auto m : members) {
        const Record& r = records[m];
        out.push_back({!r.photo.missing, r.photo.library, r.photo.kind.has_value(),
                       std::uint64_t{r.photo.width} * r.photo.height, false, !r.taken_from_file,
                       r.photo.taken, r.modified});
    }
    using Peers = std::tuple<bool, bool, bool, std::uint64_t>;
    const auto peers = [](const Standing& s) { return Peers{s.present, s.library, s.raw, s.pixels}; };
    std::map<Peers, Sharpest> sharpest;
    for (std::size_t k = 0; k < members.size(); ++k) {
        auto& s = sharpest[peers(out[k])];
        raise(s.score, records[members[k]].photo.blur);
        raise(s.focus, records[members[k]].photo.measurements.focus);
    }
    for (std::size_t k = 0; k < members.size(); ++k) {
        const auto& best = sharpest[peers(out[k])];
        const auto& p = records[members[k]].photo;
        if (!p.blur) {
            out[k].soft = best.score.has_value();  // no score loses to any score
            continue;
        }
        const bool softer_score = *p.blur < kSofterScore * *best.score;
        const auto& focus = p.measurements.focus;
        out[k].soft = softer_score && (!focus || *focus < kSofterFocus * *best.focus);
    }
    return out;
}

struct Difference {
    Criterion on;
    bool first_wins;
};

std::optional<Difference> first_difference(const Standing& a, const Standing& b) {
    if (a.present != b.present) return Difference{Criterion::Present, a.present};
    if (a.library != b.library) return Difference{Criterion::Library, a.library};
    if (a.raw != b.raw) return Difference{Criterion::Raw, a.raw};
    if (a.pixels != b.pixels) return Difference{Criterion::Pixels, a.pixels > b.pixels};
    if (a.soft != b.soft) return Difference{Criterion::Sharp, !a.soft};
    if (a.captured != b.captured) return Difference{Criterion::CaptureDate, a.captured};
    if (a.taken != b.taken) return Difference{Criterion::Later, a.taken > b.taken};
    // The original was there before its copies; a file of unknown age is not known to be older.
    if (a.modified != b.modified)
        return Difference{Criterion::OlderFile, a.modified && (!b.modified || *a.modified < *b.modified)};
    return std::nullopt;
}

bool ranks_at_least(const Standing& a, const Standing& b) {
    const auto d = first_difference(a, b);
    return !d || d->first_wins;
}

std::optional<KeepReason> reason_for(Criterion c) {
    switch (c) {
        case Criterion::Library:
            return KeepReason::Library;
        case Criterion::Raw:
            return KeepReason::Raw;
        case Criterion::Pixels:
            return KeepReason::Pixels;
        case Criterion::Sharp:
            return KeepReason::Sharp;
        case Criterion::Later:
            return KeepReason::Recent;
        // No word for these: a capture date over a file date says nothing of which was taken
        // later, and a missing runner-up or an older file is shown with the general hint.
        case Criterion::Present:
        case Criterion::CaptureDate:
        case Criterion::OlderFile:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Keeper choose_keeper(std::span<const Record> records, const std::vector<std::size_t>& members) {
    const auto s = standings(records, members);
    Keeper keeper;
    for (std::size_t k = 1; k < s.size(); ++k)
        if (ranks_at_least(s[k], s[keeper.suggested])) keeper.suggested = k;

    std::optional<std::size_t> runner_up;
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (k == keeper.suggested) continue;
        if (!runner_up || ranks_at_least(s[k], s[*runner_up])) runner_up = k;
    }
    if (runner_up)
        if (const auto d = first_difference(s[keeper.suggested], s[*runner_up]))
            keeper.reason = reason_for(d->on);
    return keeper;
}

}  // namespace pelvor::grouping
