#include "grouping/keeper.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <tuple>

#include "grouping/total_order.hpp"
#include "photo/formats/format_table.hpp"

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

enum class Criterion {
    Present,
    Equal,
    Library,
    Raw,
    Pixels,
    Sharp,
    CaptureDate,
    Later,
    OlderFile,
    Score,
};

// What a member ranks by, criterion by criterion.
struct Standing {
    bool present = true;  // its file is on this computer: only such a photo can be kept
    bool equal = false;   // its picture is that of the member that would be kept, which is missing
    bool library = false;
    bool raw = false;
    std::uint64_t pixels = 0;
    bool soft = false;      // clearly softer than the sharpest member equal to it on the above
    bool captured = false;  // dated by its own capture date, not by its file
    std::int64_t taken = 0;
    std::optional<std::int64_t> modified;
    std::optional<double> score;  // the sharpness score, when it is a number
};

// The sharpest score and focus among the members equal on the criteria before sharpness.
struct Sharpest {
    std::optional<double> score;
    std::optional<double> focus;
};

void raise(std::optional<double>& best, const std::optional<double>& v) {
    if (v && (!best || total_order_key(*v) > total_order_key(*best))) best = v;
}

struct Difference {
    Criterion on;
    bool first_wins;
};

// What two members are to each other: two pictures, or two byte copies of one picture, whose
// dates are those of their files and say which copy was made later, not which shot was.
enum class Between { Pictures, Copies };

// The first criterion on which the two differ; the photos' presence (and what it brings) is left
// out when `here_or_not` is false, to rank them as if every file were here.
std::optional<Difference> first_difference(const Standing& a, const Standing& b, bool here_or_not = true,
                                           Between between = Between::Pictures) {
    if (here_or_not) {
        if (a.present != b.present) return Difference{Criterion::Present, a.present};
        if (a.equal != b.equal) return Difference{Criterion::Equal, a.equal};
    }
    if (a.library != b.library) return Difference{Criterion::Library, a.library};
    if (a.raw != b.raw) return Difference{Criterion::Raw, a.raw};
    if (a.pixels != b.pixels) return Difference{Criterion::Pixels, a.pixels > b.pixels};
    if (a.soft != b.soft) return Difference{Criterion::Sharp, !a.soft};
    if (between == Between::Pictures) {
        if (a.captured != b.captured) return Difference{Criterion::CaptureDate, a.captured};
        if (a.taken != b.taken) return Difference{Criterion::Later, a.taken > b.taken};
    }
    // The original was there before its copies; a file of unknown age is not known to be older.
    if (a.modified != b.modified)
        return Difference{Criterion::OlderFile, a.modified && (!b.modified || *a.modified < *b.modified)};
    // Equal in all else, the sharper score: no photo that is kept without a stated reason is
    // softer than another.
    if (a.score && b.score && *a.score != *b.score) return Difference{Criterion::Score, *a.score > *b.score};
    return std::nullopt;
}

bool ranks_at_least(const Standing& a, const Standing& b, bool here_or_not = true,
                    Between between = Between::Pictures) {
    const auto d = first_difference(a, b, here_or_not, between);
    return !d || d->first_wins;
}

// For each member, the position of the first member that holds its very bytes (its own position
// when it is the first, or has no content hash).
std::vector<std::size_t> copies_of(std::span<const Record> records, const std::vector<std::size_t>& members) {
    std::vector<std::size_t> out(members.size());
    std::map<std::string_view, std::size_t> first;
    for (std::size_t k = 0; k < members.size(); ++k) {
        const auto& sha = records[members[k]].sha;
        out[k] = sha ? first.try_emplace(*sha, k).first->second : k;
    }
    return out;
}

// For each picture (by the position `copies` gives its copies), the copy that stands for it: the
// best by what tells copies apart, which their dates do not (the last of equals). A picture's
// newer copy is not a later shot, and an exception between two copies in the ranking of all the
// members would go round in a circle with a third photo dated between them.
std::vector<std::optional<std::size_t>> candidates(const std::vector<Standing>& s,
                                                   const std::vector<std::size_t>& copies, bool here_or_not) {
    std::vector<std::optional<std::size_t>> out(s.size());
    for (std::size_t k = 0; k < s.size(); ++k) {
        auto& c = out[copies[k]];
        if (!c || ranks_at_least(s[k], s[*c], here_or_not, Between::Copies)) c = k;
    }
    return out;
}

// The position of the best of the pictures' candidates (the last of equals), or none for an
// empty list.
std::optional<std::size_t> best_of(const std::vector<Standing>& s, const std::vector<std::size_t>& copies,
                                   bool here_or_not = true) {
    const auto stand = candidates(s, copies, here_or_not);
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (stand[copies[k]] != k) continue;
        if (!best || ranks_at_least(s[k], s[*best], here_or_not)) best = k;
    }
    return best;
}

// Formats that keep every pixel as it was written.
bool lossless_file(const std::string& path) {
    const photo::PhotoFormat* f = photo::format_for_path(path);
    if (!f || f->kind != photo::PhotoKind::Other) return false;
    return f->container == photo::Container::Png || f->container == photo::Container::Bmp ||
           f->container == photo::Container::Tiff;
}

// Whether `copy` shows exactly the picture of `original`: the same bytes, or the same photo hash
// and size in a format that loses nothing.
bool same_picture(const Record& original, const Record& copy) {
    if (original.sha && copy.sha && *original.sha == *copy.sha) return true;
    if (!original.phash || !copy.phash || *original.phash != *copy.phash) return false;
    const auto& a = original.photo;
    const auto& b = copy.photo;
    return a.width != 0 && a.height != 0 && a.width == b.width && a.height == b.height &&
           lossless_file(b.path);
}

std::vector<Standing> standings(std::span<const Record> records, const std::vector<std::size_t>& members,
                                const std::vector<std::size_t>& copies) {
    std::vector<Standing> out;
    out.reserve(members.size());
    for (const auto m : members) {
        const Record& r = records[m];
        std::optional<double> score = r.photo.blur;
        if (score && std::isnan(*score)) score.reset();
        out.push_back({!r.photo.missing, false, r.photo.library, r.photo.kind.has_value(),
                       std::uint64_t{r.photo.width} * r.photo.height, false, !r.taken_from_file,
                       r.photo.taken, r.modified, score});
    }
    const auto soft_by_peers = [&] {
        using Peers = std::tuple<bool, bool, bool, bool, std::uint64_t>;
        const auto peers = [](const Standing& s) {
            return Peers{s.present, s.equal, s.library, s.raw, s.pixels};
        };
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
    };
    soft_by_peers();
    // The photo that would be kept were every file here: when it is not, a photo that shows its
    // very picture stands for it before any edited or recompressed copy.
    const auto would_keep = best_of(out, copies, false);
    // A member here that ties it in all else would have been kept as well: it is no stand-in.
    const auto tied_here = [&] {
        for (std::size_t k = 0; k < members.size(); ++k)
            if (out[k].present && !first_difference(out[*would_keep], out[k], false)) return true;
        return false;
    };
    if (would_keep && !out[*would_keep].present && !tied_here()) {
        bool any = false;
        for (std::size_t k = 0; k < members.size(); ++k)
            if (out[k].present && same_picture(records[members[*would_keep]], records[members[k]]))
                any = out[k].equal = true;
        if (any) soft_by_peers();
    }
    return out;
}

std::optional<KeepReason> reason_for(Criterion c) {
    switch (c) {
        case Criterion::Present:
            return KeepReason::Present;
        case Criterion::Equal:
            return KeepReason::Lossless;
        case Criterion::Library:
            return KeepReason::Library;
        case Criterion::Raw:
            return KeepReason::Raw;
        case Criterion::Pixels:
            return KeepReason::Pixels;
        case Criterion::Sharp:
        case Criterion::Score:
            return KeepReason::Sharp;
        case Criterion::CaptureDate:
            return KeepReason::Captured;
        case Criterion::Later:
            return KeepReason::Recent;
        case Criterion::OlderFile:
            return KeepReason::Oldest;
    }
    return std::nullopt;
}

// Whether `a` beats `b` on the criterion itself, whatever set them apart before it: what the
// words of its reason claim of the keeper beside each other member.
bool beats_on(Criterion c, const Standing& a, const Standing& b) {
    switch (c) {
        case Criterion::Present:
            return a.present && !b.present;
        case Criterion::Equal:
            return a.equal && !b.equal;
        case Criterion::Library:
            return a.library && !b.library;
        case Criterion::Raw:
            return a.raw && !b.raw;
        case Criterion::Pixels:
            return a.pixels > b.pixels;
        case Criterion::Sharp:
        case Criterion::Score:
            // The sharpest is sharper than every other by the score, whatever their sizes.
            return a.score && (!b.score || *a.score > *b.score);
        case Criterion::CaptureDate:
            return a.captured && !b.captured;
        case Criterion::Later:
            return a.taken > b.taken;
        case Criterion::OlderFile:
            return a.modified && (!b.modified || *a.modified < *b.modified);
    }
    return false;
}

// Whether the words say the keeper stands alone (the sharpest, the most recent, the oldest file,
// the only one here): those are false beside a byte copy as sharp, as recent, as old or as much
// here. The others name what the keeper has and the other photos lack (a library item, the RAW
// file, more pixels, a capture date, the missing original's very picture), which its byte copy,
// the same picture, takes nothing from.
bool stands_alone(Criterion c) {
    switch (c) {
        case Criterion::Present:
        case Criterion::Sharp:
        case Criterion::Score:
        case Criterion::Later:
        case Criterion::OlderFile:
            return true;
        default:
            return false;
    }
}

bool byte_copies(const Record& a, const Record& b) { return a.sha && b.sha && *a.sha == *b.sha; }

}  // namespace

Keeper choose_keeper(std::span<const Record> records, const std::vector<std::size_t>& members) {
    const auto copies = copies_of(records, members);
    const auto s = standings(records, members, copies);
    Keeper keeper;
    keeper.suggested = *best_of(s, copies);
    const Standing& kept = s[keeper.suggested];
    const Record& kept_record = records[members[keeper.suggested]];
    // What set the keeper above each other member: the first criterion on which they differ (none
    // for a member equal to it in every respect, which could have been kept as well); above its
    // own byte copies, what tells copies apart, and above another picture's copy, what set it above
    // the copy that stood for that picture. The latest of them is what decided against the best of
    // the others.
    const auto stand = candidates(s, copies, true);
    std::vector<Criterion> decided;
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (k == keeper.suggested) continue;
        const bool own_copy = copies[k] == copies[keeper.suggested];
        const auto d = own_copy ? first_difference(kept, s[k], true, Between::Copies)
                                : first_difference(kept, s[*stand[copies[k]]]);
        if (!d) continue;
        // The only one here that shows the missing original's picture: that says more than being here.
        decided.push_back(d->on == Criterion::Present && kept.equal ? Criterion::Equal : d->on);
    }
    // A reason's words are a claim about the group as shown: they hold when the keeper beats on
    // that criterion every other photo beside it, that is every other one here (every other one
    // when none is), not counting its byte copies unless the words say it stands alone.
    const auto holds = [&](Criterion c) {
        for (std::size_t k = 0; k < s.size(); ++k) {
            if (k == keeper.suggested) continue;
            if (c != Criterion::Present && kept.present && !s[k].present) continue;
            if (!stands_alone(c) && byte_copies(kept_record, records[members[k]])) continue;
            if (!beats_on(c, kept, s[k])) return false;
        }
        return true;
    };
    // The latest criterion that decided and whose words hold names the reason; none when no words
    // are true of the group.
    std::ranges::sort(decided, std::greater{});
    for (const auto c : decided)
        if (holds(c)) {
            keeper.reason = reason_for(c);
            break;
        }
    return keeper;
}

}  // namespace pelvor::grouping
